CREATE FUNCTION "dbo".f (@a int = 1) RETURNS @r TABLE (id int) AS BEGIN INSERT @r SELECT 1 FROM dbo.t /* x */ RETURN END
