CREATE VIEW dbo.v AS SELECT * FROM dbo.t JOIN [dbo].[u] ON 1 = 1 -- dbo.t
