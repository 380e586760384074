ALTER VIEW [v AS SELECT 'unterminated
