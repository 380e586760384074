create procedure p;2 @s varchar(9) = 'as' as select 'dbo.' + "dbo".x FROM x$dbo.t
