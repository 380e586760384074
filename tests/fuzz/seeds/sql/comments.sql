/* outer /* nested */ still
GO
*/ SELECT 1
-- GO
GO
/* unterminated
GO
