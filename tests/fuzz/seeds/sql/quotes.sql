SELECT [a]]b], "q""q", 'it''s', N'été'
GO
SELECT [open
GO
SELECT 'literal with
GO --'
GO
