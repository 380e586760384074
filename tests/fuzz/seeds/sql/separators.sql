SELECT 1
GO
  go  -- trailing comment
SELECT 'GO
GO'
GO /* block */ 
PRINT N'x'
GOTO done
done:
GO 5
CREATE TABLE t (go int)
GO
