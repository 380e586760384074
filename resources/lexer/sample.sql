/* Sample text of the SQL highlighter:
   every style of the editor shows somewhere below. */
SET ANSI_NULLS ON
SET QUOTED_IDENTIFIER ON
GO
-- a procedure with its parameters
CREATE PROCEDURE dbo.CustOrderSummary
  @CustomerID nchar(5),
  @FromDate datetime = NULL,
  @Rate decimal(9, 4) = 1.5e3
AS
BEGIN
  SET NOCOUNT ON;
  DECLARE @Total money, @Count int;

  SELECT o.OrderID, o.OrderDate AS Placed,
         COUNT(*) Lines, SUM(d.UnitPrice * d.Quantity) AS Amount
  FROM dbo.Orders AS o
    JOIN [Order Details] d ON d.OrderID = o.OrderID
  WHERE o.CustomerID = @CustomerID
    AND o.OrderDate >= ISNULL(@FromDate, GETDATE() - 365)
    AND o.ShipName <> N'O''Brien'
  GROUP BY o.OrderID, o.OrderDate
  ORDER BY o.OrderDate DESC;

  SELECT @Total = SUM(x.Amount), @Count = COUNT(*)
  FROM (SELECT o.Freight * @Rate AS Amount
        FROM dbo.Orders o
        WHERE o.CustomerID = @CustomerID) x;

  IF @@ERROR <> 0 OR @Count = 0
  BEGIN
    RAISERROR('No orders for %s', 16, 1, @CustomerID);
    RETURN 1;
  END

  UPDATE dbo.Customers
  SET Flags = 0x1F, Note = CASE WHEN @Total > 1000 THEN 'big' ELSE 'small' END
  WHERE CustomerID = @CustomerID;
  RETURN 0;
END
GO
GRANT EXECUTE ON dbo.CustOrderSummary TO public
GO
EXEC dbo.CustOrderSummary @CustomerID = N'ALFKI', @FromDate = '19970101'
PRINT 'done'
GO
