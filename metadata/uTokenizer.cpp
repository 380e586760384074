/*
 * Splits SQL text into tokens for several dialects, with the keyword lists and hashed lookups that
 * tell keywords from other words. A caller sets a text and calls NextToken; ScanToken skips
 * blanks, settles the token's kind from its first character, runs to its end and hands the range
 * to FinishToken, which fills in the text and flags. Each dialect class fills the character sets,
 * quotes, comments, operators and keywords in InitDialect, and may override hooks where tables do
 * not suffice. The token returned is one object that the next scan overwrites.
 */
#include "metadata/uTokenizer.h"

#include "metadata/CharScan.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

// ---------------------------------------------------------------------------
// Keyword lists

namespace
{

// The pieces of each list join into one literal, so a piece has to end in a comma unless the word
// runs on into the next piece; a lost comma would fuse two keywords. The order of the words is
// free, since SortedKeywords sorts them, but MSSQLKeywordsText hands this text out as it stands.
const char *const kMSSQLKeywords =
    "ADD,EXCEPT,PERCENT,ALL,EXEC,PLAN,ALTER,EXECUTE,PRECISION,AND,EXISTS,PRIMARY,ANY,EXIT,PRINT,AS,FETCH,"
    "PROC,ASC,FILE,PROCEDURE,AUTHORIZATION,FILLFACTOR,PUBLIC,BACKUP,FOR,RAISERROR,BEGIN,FOREIGN,READ,"
    "BETWEEN,FREETEXT,READTEXT,BREAK,FREETEXTTABLE,RECONFIGURE,BROWSE,FROM,REFERENCES,BULK,FULL,REPLICATION,"
    "BY,FUNCTION,RESTORE,CASCADE,GOTO,RESTRICT,CASE,GRANT,RETURN,CHECK,GROUP,REVOKE,CHECKPOINT,HAVING,RIGHT,"
    "CLOSE,HOLDLOCK,ROLLBACK,CLUSTERED,IDENTITY,ROWCOUNT,COALESCE,IDENTITY_INSERT,ROWGUIDCOL,COLLATE,"
    "IDENTITYCOL,RULE,COLUMN,IF,SAVE,COMMIT,IN,SCHEMA,COMPUTE,INDEX,SELECT,CONSTRAINT,INNER,SESSION_USER,"
    "CONTAINS,INSERT,SET,CONTAINSTABLE,INTERSECT,SETUSER,CONTINUE,INTO,SHUTDOWN,CONVERT,IS,SOME,CREATE,JOIN,"
    "STATISTICS,CROSS,KEY,SYSTEM_USER,CURRENT,KILL,TABLE,CURRENT_DATE,LEFT,TEXTSIZE,CURRENT_TIME,LIKE,THEN,"
    "CURRENT_TIMESTAMP,LINENO,TO,CURRENT_USER,LOAD,TOP,CURSOR,NATIONAL,TRAN,DATABASE,NOCHECK,TRANSACTION,"
    "DBCC,NONCLUSTERED,TRIGGER,DEALLOCATE,NOT,TRUNCATE,DECLARE,NULL,TSEQUAL,DEFAULT,NULLIF,UNION,DELETE,OF,"
    "UNIQUE,DENY,OFF,UPDATE,DESC,OFFSETS,UPDATETEXT,DISK,ON,USE,DISTINCT,OPEN,USER,DISTRIBUTED,"
    "OPENDATASOURCE,VALUES,DOUBLE,OPENQUERY,VARYING,DROP,OPENROWSET,VIEW,DUMMY,OPENXML,WAITFOR,DUMP,OPTION,"
    "WHEN,ELSE,OR,WHERE,END,ORDER,WHILE,ERRLVL,OUTER,WITH,ESCAPE,OVER,WRITETEXT,ABSOLUTE,FOUND,PRESERVE,"
    "ACTION,FREE,PRIOR,ADMIN,GENERAL,PRIVILEGES,AFTER,GET,READS,AGGREGATE,GLOBAL,REAL,ALIAS,GO,RECURSIVE,"
    "ALLOCATE,REF,ARE,HOST,REFERENCING,ARRAY,HOUR,RELATIVE,ASSERTION,IGNORE,RESULT,AT,IMMEDIATE,RETURNS,"
    "BEFORE,INDICATOR,ROLE,BINARY,INITIALIZE,ROLLUP,BIT,INITIALLY,ROUTINEBLOB,INOUT,ROW,BOOLEAN,INPUT,ROWS,"
    "BOTH,INT,SAVEPOINT,BREADTH,INTEGER,SCROLL,CALL,INTERVAL,SCOPE,CASCADED,ISOLATION,SEARCH,CAST,ITERATE,"
    "SECOND,CATALOG,LANGUAGE,SECTION,CHAR,LARGE,SEQUENCE,CHARACTER,LAST,SESSION,CLASS,LATERAL,SETS,CLOB,"
    "LEADING,SIZE,COLLATION,LESS,SMALLINT,COMPLETION,LEVEL,SPACE,CONNECT,LIMIT,SPECIFIC,CONNECTION,LOCAL,"
    "SPECIFICTYPE,CONSTRAINTS,LOCALTIME,SQL,CONSTRUCTOR,LOCALTIMESTAMP,SQLEXCEPTION,CORRESPONDING,LOCATOR,"
    "SQLSTATE,CUBE,MAP,SQLWARNING,CURRENT_PATH,MATCH,START,CURRENT_ROLE,MINUTE,STATE,CYCLE,MODIFIES,"
    "STATEMENT,DATA,MODIFY,STATIC,DATE,MODULE,STRUCTURE,DAY,MONTH,TEMPORARY,DEC,NAMES,TERMINATE,DECIMAL,"
    "NATURAL,THAN,DEFERRABLE,NCHAR,TIME,DEFERRED,NCLOB,TIMESTAMP,DEPTH,NEW,TIMEZONE_HOUR,DEREF,NEXT,"
    "TIMEZONE_MINUTE,DESCRIBE,NO,TRAILING,DESCRIPTOR,NONE,TRANSLATION,DESTROY,NUMERIC,TREAT,DESTRUCTOR,"
    "OBJECT,TRUE,DETERMINISTIC,OLD,UNDER,DICTIONARY,ONLY,UNKNOWN,DIAGNOSTICS,OPERATION,UNNEST,DISCONNECT,"
    "ORDINALITY,USAGE,DOMAIN,OUT,USING,DYNAMIC,OUTPUT,VALUE,EACH,PAD,VARCHAR,END-EXEC,PARAMETER,VARIABLE,"
    "EQUALS,PARAMETERS,WHENEVER,EVERY,PARTIAL,WITHOUT,EXCEPTION,PATH,WORK,EXTERNAL,POSTFIX,WRITE,FALSE,"
    "PREFIX,YEAR,FIRST,PREORDER,ZONE,FLOAT,PREPARE";

// MySQL: key words in alphabetical order, then column type names.
const char *const kMySQLKeywords =
    "ACCESSIBLE,ACTION,ADD,AFTER,AGAINST,AGGREGATE,ALGORITHM,ALL,ALTER,ANALYZE,AND,ANY,AS,ASC,ASCII,"
    "ASENSITIVE,AT,AUTHORS,AUTO_INCREMENT,AUTOEXTEND_SIZE,AVG,AVG_ROW_LENGTH,BACKUP,BEFORE,BEGIN,BETWEEN,"
    "BINLOG,BLOCK,BOTH,BTREE,BY,BYTE,CACHE,CALL,CASCADE,CASCADED,CASE,CATALOG_NAME,CHAIN,CHANGE,CHANGED,"
    "CHARSET,CHECK,CHECKSUM,CIPHER,CLASS_ORIGIN,CLIENT,CLOSE,COALESCE,CODE,COLLATE,COLLATION,COLUMN,"
    "COLUMN_NAME,COLUMNS,COMMENT,COMMIT,COMMITTED,COMPACT,COMPLETION,COMPRESSED,CONCURRENT,CONDITION,"
    "CONNECTION,CONSISTENT,CONSTRAINT,CONSTRAINT_CATALOG,CONSTRAINT_NAME,CONSTRAINT_SCHEMA,CONTAINS,"
    "CONTEXT,CONTINUE,CONTRIBUTORS,CONVERT,CPU,CREATE,CROSS,CUBE,CURRENT_DATE,CURRENT_TIME,"
    "CURRENT_TIMESTAMP,CURRENT_USER,CURSOR,CURSOR_NAME,DATA,DATABASE,DATABASES,DATAFILE,DAY,DAY_HOUR,"
    "DAY_MICROSECOND,DAY_MINUTE,DAY_SECOND,DEALLOCATE,DECLARE,DEFAULT,DEFINER,DELAY_KEY_WRITE,DELAYED,"
    "DELETE,DES_KEY_FILE,DESC,DESCRIBE,DETERMINISTIC,DIRECTORY,DISABLE,DISCARD,DISK,DISTINCT,DISTINCTROW,"
    "DIV,DO,DROP,DUAL,DUMPFILE,DUPLICATE,DYNAMIC,EACH,ELSE,ELSEIF,ENABLE,ENCLOSED,END,ENDS,ENGINE,ENGINES,"
    "ERRORS,ESCAPE,ESCAPED,EVENT,EVENTS,EVERY,EXECUTE,EXISTS,EXIT,EXPANSION,EXPLAIN,EXTENDED,EXTENT_SIZE,"
    "FALSE,FAST,FAULTS,FETCH,FIELDS,FILE,FIRST,FIXED,FLUSH,FOR,FORCE,FOREIGN,FOUND,FRAC_SECOND,FROM,FULL,"
    "FULLTEXT,FUNCTION,GENERAL,GLOBAL,GRANT,GRANTS,GROUP,HANDLER,HASH,HAVING,HELP,HIGH_PRIORITY,HOST,HOSTS,"
    "HOUR,HOUR_MICROSECOND,HOUR_MINUTE,HOUR_SECOND,IDENTIFIED,IF,IGNORE,IMPORT,IN,INDEX,INDEXES,INFILE,"
    "INITIAL_SIZE,INNER,INNOBASE,INNODB,INOUT,INSENSITIVE,INSERT,INSERT_METHOD,INSTALL,INTERVAL,INTO,"
    "INVOKER,IO,IO_THREAD,IPC,IS,ISOLATION,ISSUER,ITERATE,JOIN,KEY,KEY_BLOCK_SIZE,KEYS,KILL,LANGUAGE,LAST,"
    "LEADING,LEAVE,LEAVES,LEFT,LESS,LEVEL,LIKE,LIMIT,LINEAR,LINES,LIST,LOAD,LOCAL,LOCALTIME,LOCALTIMESTAMP,"
    "LOCK,LOCKS,LOGFILE,LOGS,LOOP,LOW_PRIORITY,MASTER,MASTER_CONNECT_RETRY,MASTER_HOST,MASTER_LOG_FILE,"
    "MASTER_LOG_POS,MASTER_PASSWORD,MASTER_PORT,MASTER_SERVER_ID,MASTER_SSL,MASTER_SSL_CA,"
    "MASTER_SSL_CAPATH,MASTER_SSL_CERT,MASTER_SSL_CIPHER,MASTER_SSL_KEY,MASTER_USER,MATCH,"
    "MAX_CONNECTIONS_PER_HOUR,MAX_QUERIES_PER_HOUR,MAX_ROWS,MAX_SIZE,MAX_UPDATES_PER_HOUR,"
    "MAX_USER_CONNECTIONS,MAXVALUE,MEDIUM,MEMORY,MERGE,MESSAGE_TEXT,MICROSECOND,MIGRATE,MIN_ROWS,MINUTE,"
    "MINUTE_MICROSECOND,MINUTE_SECOND,MOD,MODE,MODIFIES,MODIFY,MONTH,MUTEX,MYSQL_ERRNO,NAME,NAMES,NATIONAL,"
    "NATURAL,NDB,NDBCLUSTER,NEW,NEXT,NO,NO_WAIT,NO_WRITE_TO_BINLOG,NODEGROUP,NONE,NOT,NULL,NUMERIC,OFFSET,"
    "OLD_PASSWORD,ON,ONE,ONE_SHOT,OPEN,OPTIMIZE,OPTION,OPTIONALLY,OPTIONS,OR,ORDER,OUT,OUTER,OUTFILE,OWNER,"
    "PACK_KEYS,PAGE,PARSER,PARTIAL,PARTITION,PARTITIONING,PARTITIONS,PASSWORD,PHASE,PLUGIN,PLUGINS,PORT,"
    "PRECISION,PREPARE,PRESERVE,PREV,PRIMARY,PRIVILEGES,PROCEDURE,PROCESSLIST,PROFILE,PROFILES,PURGE,QUARTER,"
    "QUERY,QUICK,RANGE,READ,READ_ONLY,READ_WRITE,READS,REBUILD,RECOVER,REDO_BUFFER_SIZE,REDOFILE,REDUNDANT,"
    "REFERENCES,REGEXP,RELAY_LOG_FILE,RELAY_LOG_POS,RELAY_THREAD,RELEASE,RELOAD,REMOVE,RENAME,REORGANIZE,"
    "REPAIR,REPEAT,REPEATABLE,REPLACE,REPLICATION,REQUIRE,RESET,RESIGNAL,RESTORE,RESTRICT,RESUME,RETURN,"
    "RETURNS,REVOKE,RIGHT,RLIKE,ROLLBACK,ROLLUP,ROUTINE,ROW,ROW_FORMAT,ROWS,RTREE,SAVEPOINT,SCHEDULE,SCHEMA,"
    "SCHEMA_NAME,SCHEMAS,SECOND,SECOND_MICROSECOND,SECURITY,SELECT,SENSITIVE,SEPARATOR,SERIALIZABLE,SERVER,"
    "SESSION,SET,SHARE,SHOW,SHUTDOWN,SIGNAL,SIGNED,SIMPLE,SLAVE,SNAPSHOT,SOCKET,SOME,SONAME,SOUNDS,SOURCE,"
    "SPATIAL,SPECIFIC,SQL,SQL_BIG_RESULT,SQL_BUFFER_RESULT,SQL_CACHE,SQL_CALC_FOUND_ROWS,SQL_NO_CACHE,"
    "SQL_SMALL_RESULT,SQL_THREAD,SQLEXCEPTION,SQLSTATE,SQLWARNING,SSL,START,STARTING,STARTS,STATUS,STOP,"
    "STORAGE,STRAIGHT_JOIN,STRING,SUBCLASS_ORIGIN,SUBJECT,SUBPARTITION,SUBPARTITIONS,SUPER,SUSPEND,SWAPS,"
    "SWITCHES,TABLE,TABLE_NAME,TABLES,TABLESPACE,TEMPORARY,TEMPTABLE,TERMINATED,THAN,THEN,TO,TRAILING,"
    "TRANSACTION,TRIGGER,TRIGGERS,TRUE,TRUNCATE,TYPE,TYPES,UNCOMMITTED,UNDEFINED,UNDO,UNDO_BUFFER_SIZE,"
    "UNDOFILE,UNICODE,UNINSTALL,UNION,UNIQUE,UNKNOWN,UNLOCK,UNSIGNED,UNTIL,UPDATE,UPGRADE,USAGE,USE,"
    "USE_FRM,USER,USER_RESOURCES,USING,UTC_DATE,UTC_TIME,UTC_TIMESTAMP,VALUE,VALUES,VARIABLES,VARYING,VIEW,"
    "WAIT,WARNINGS,WEEK,WHEN,WHERE,WHILE,WITH,WORK,WRAPPER,WRITE,X509,XA,XOR,YEAR,YEAR_MONTH,ZEROFILL,"
    "BIGINT,BINARY,BIT,BLOB,BOOL,BOOLEAN,CHAR,CHARACTER,DATE,DATETIME,DEC,DECIMAL,DOUBLE,ENUM,FLOAT,FLOAT4,"
    "FLOAT8,GEOMETRY,GEOMETRYCOLLECTION,INT,INT1,INT2,INT3,INT4,INT8,INTEGER,LINESTRING,LONG,LONGBLOB,"
    "LONGTEXT,MEDIUMBLOB,MEDIUMINT,MEDIUMTEXT,MIDDLEINT,MULTILINESTRING,MULTIPOINT,MULTIPOLYGON,NCHAR,"
    "NVARCHAR,POINT,POLYGON,REAL,SERIAL,SMALLINT,TEXT,TIME,TIMESTAMP,TINYBLOB,TINYINT,TINYTEXT,VARBINARY,"
    "VARCHAR,VARCHARACTER";

// PostgreSQL: array type names, then key words and built-in type names.
const char *const kPgSQLKeywords =
    "_BOOL,_BPCHAR,_BYTEA,_CHAR,_DATE,_FLOAT4,_FLOAT8,_INT2,_INT4,_INT8,_INTERVAL,_NUMERIC,_OID,_TEXT,_TIME,"
    "_TIMESTAMP,_TIMESTAMPTZ,_TIMETZ,_VARCHAR,ABORT,ABSOLUTE,ACCESS,ACTION,ADD,ADMIN,AFTER,AGGREGATE,ALL,"
    "ALSO,ALTER,ALWAYS,ANALYSE,ANALYZE,AND,ANY,ARRAY,AS,ASC,ASSERTION,ASSIGNMENT,ASYMMETRIC,AT,"
    "AUTHORIZATION,BACKWARD,BEFORE,BEGIN,BETWEEN,BIGINT,BIGSERIAL,BINARY,BIT,BOOL,BOOLEAN,BOTH,BOX,BPCHAR,BY,"
    "BYTEA,CACHE,CALLED,CASCADE,CASCADED,CASE,CAST,CATALOG,CHAIN,CHAR,CHARACTER,CHARACTERISTICS,CHECK,"
    "CHECKPOINT,CIDR,CIRCLE,CLASS,CLOSE,CLUSTER,COALESCE,COLLATE,COLUMN,COMMENT,COMMIT,COMMITTED,"
    "CONCURRENTLY,CONFIGURATION,CONNECTION,CONSTRAINT,CONSTRAINTS,CONTENT,CONTINUE,CONVERSION,COPY,COST,"
    "CREATE,CREATEDB,CREATEROLE,CREATEUSER,CROSS,CSV,CURRENT,CURRENT_CATALOG,CURRENT_DATE,CURRENT_ROLE,"
    "CURRENT_SCHEMA,CURRENT_TIME,CURRENT_TIMESTAMP,CURRENT_USER,CURSOR,CYCLE,DATA,DATABASE,DATE,DAY,"
    "DEALLOCATE,DEC,DECIMAL,DECLARE,DEFAULT,DEFAULTS,DEFERRABLE,DEFERRED,DEFINER,DELETE,DELIMITER,"
    "DELIMITERS,DESC,DICTIONARY,DISABLE,DISCARD,DISTINCT,DO,DOCUMENT,DOMAIN,DOUBLE,DROP,EACH,ELSE,ENABLE,"
    "ENCODING,ENCRYPTED,END,ENUM,ESCAPE,EXCEPT,EXCLUDING,EXCLUSIVE,EXECUTE,EXISTS,EXPLAIN,EXTERNAL,EXTRACT,"
    "FALSE,FAMILY,FETCH,FIRST,FLOAT,FLOAT4,FLOAT8,FOLLOWING,FOR,FORCE,FOREIGN,FORWARD,FREEZE,FROM,FULL,"
    "FUNCTION,GLOBAL,GRANT,GRANTED,GREATEST,GROUP,HANDLER,HAVING,HEADER,HOLD,HOUR,IDENTITY,IF,ILIKE,"
    "IMMEDIATE,IMMUTABLE,IMPLICIT,IN,INCLUDING,INCREMENT,INDEX,INDEXES,INET,INHERIT,INHERITS,INITIALLY,"
    "INNER,INOUT,INPUT,INSENSITIVE,INSERT,INSTEAD,INT,INT2,INT4,INT8,INTEGER,INTERSECT,INTERVAL,INTO,"
    "INVOKER,IS,ISNULL,ISOLATION,JOIN,KEY,LANCOMPILER,LANGUAGE,LARGE,LAST,LEADING,LEAST,LEFT,LEVEL,LIKE,"
    "LIMIT,LINE,LISTEN,LOAD,LOCAL,LOCALTIME,LOCALTIMESTAMP,LOCATION,LOCK,LOGIN,LSEG,MACADDR,MAPPING,MATCH,"
    "MAXVALUE,MINUTE,MINVALUE,MODE,MONEY,MONTH,MOVE,NAME,NAMES,NATIONAL,NATURAL,NCHAR,NEW,NEXT,NO,"
    "NOCREATEDB,NOCREATEROLE,NOCREATEUSER,NOINHERIT,NOLOGIN,NONE,NOSUPERUSER,NOT,NOTHING,NOTIFY,NOTNULL,"
    "NOWAIT,NULL,NULLIF,NULLS,NUMERIC,OBJECT,OF,OFF,OFFSET,OIDS,OLD,ON,ONLY,OPERATOR,OPTION,OPTIONS,OR,"
    "ORDER,OUT,OUTER,OVER,OVERLAPS,OVERLAY,OWNED,OWNER,PARSER,PARTIAL,PARTITION,PASSWORD,PATH,PLACING,"
    "PLANS,POINT,POLYGON,POSITION,PRECEDING,PRECISION,PREPARE,PREPARED,PRESERVE,PRIMARY,PRIOR,PRIVILEGES,"
    "PROCEDURAL,PROCEDURE,QUOTE,RANGE,READ,REAL,REASSIGN,RECHECK,RECURSIVE,REFERENCES,REINDEX,RELATIVE,"
    "RELEASE,RENAME,REPEATABLE,REPLACE,REPLICA,RESET,RESTART,RESTRICT,RETURNING,RETURNS,REVOKE,RIGHT,ROLE,"
    "ROLLBACK,ROW,ROWS,RULE,SAVEPOINT,SCHEMA,SCROLL,SEARCH,SECOND,SECURITY,SELECT,SEQUENCE,SERIAL,"
    "SERIALIZABLE,SERVER,SESSION,SESSION_USER,SET,SETOF,SHARE,SHOW,SIMILAR,SIMPLE,SMALLINT,SOME,STABLE,"
    "STANDALONE,START,STATEMENT,STATISTICS,STDIN,STDOUT,STORAGE,STRICT,STRIP,SUBSTRING,SUPERUSER,SYMMETRIC,"
    "SYSID,SYSTEM,TABLE,TABLESPACE,TEMP,TEMPLATE,TEMPORARY,TEXT,THEN,TIME,TIMESTAMP,TIMESTAMPTZ,TIMETZ,TO,"
    "TRAILING,TRANSACTION,TREAT,TRIGGER,TRIM,TRUE,TRUNCATE,TRUSTED,TYPE,UNBOUNDED,UNCOMMITTED,UNENCRYPTED,"
    "UNION,UNIQUE,UNKNOWN,UNLISTEN,UNTIL,UPDATE,USER,USING,UUID,VACUUM,VALID,VALIDATOR,VALUE,VALUES,"
    "VARBIT,VARCHAR,VARIADIC,VARYING,VERBOSE,VERSION,VIEW,VOLATILE,WHEN,WHERE,WINDOW,WITH,WITHOUT,WORK,"
    "WRAPPER,WRITE,XML,YEAR,YES,ZONE";

// InterBase: key words, then ROWS, PERCENT and TIES.
const char *const kIBKeywords =
    "ACTION,ACTIVE,ADD,ADMIN,AFTER,ALL,ALTER,AND,ANY,AS,ASC,ASCENDING,AT,AUTO,AUTODDL,AVG,BASED,BASENAME,"
    "BASE_NAME,BEFORE,BEGIN,BETWEEN,BLOB,BLOBEDIT,BOOLEAN,BUFFER,BY,CACHE,CASCADE,CAST,CHAR,CHARACTER,"
    "CHARACTER_LENGTH,CHAR_LENGTH,CHECK,CHECK_POINT_LEN,CHECK_POINT_LENGTH,COLLATE,COLLATION,COLUMN,COMMIT,"
    "COMMITTED,COMPILETIME,COMPUTED,CLOSE,CONDITIONAL,CONNECT,CONSTRAINT,CONTAINING,CONTINUE,COUNT,CREATE,"
    "CSTRING,CURRENT,CURRENT_DATE,CURRENT_TIME,CURRENT_TIMESTAMP,CURSOR,DATABASE,DATE,DAY,DB_KEY,DEBUG,DEC,"
    "DECIMAL,DECLARE,DEFAULT,DELETE,DESC,DESCENDING,DESCRIBE,DESCRIPTOR,DISCONNECT,DISPLAY,DISTINCT,DO,"
    "DOMAIN,DOUBLE,DROP,ECHO,EDIT,ELSE,END,ENTRY_POINT,ESCAPE,EVENT,EXCEPTION,EXECUTE,EXISTS,EXIT,EXTERN,"
    "EXTERNAL,EXTRACT,FALSE,FETCH,FILE,FILTER,FLOAT,FOR,FOREIGN,FOUND,FREE_IT,FROM,FULL,FUNCTION,GDSCODE,"
    "GENERATOR,GEN_ID,GLOBAL,GOTO,GRANT,GROUP,GROUP_COMMIT_WAIT,GROUP_COMMIT_WAIT_TIME,HAVING,HELP,HOUR,IF,"
    "IMMEDIATE,IN,INACTIVE,INDEX,INDICATOR,INIT,INNER,INPUT,INPUT_TYPE,INSERT,INT,INTEGER,INTO,IS,"
    "ISOLATION,ISQL,JOIN,KEY,LC_MESSAGES,LC_TYPE,LEFT,LENGTH,LEV,LEVEL,LIKE,LOGFILE,LOG_BUFFER_SIZE,"
    "LOG_BUF_SIZE,LONG,MANUAL,MAX,MAXIMUM,MAXIMUM_SEGMENT,MAX_SEGMENT,MERGE,MESSAGE,MIN,MINIMUM,MINUTE,"
    "MODULE_NAME,MONTH,NAMES,NATIONAL,NATURAL,NCHAR,NO,NOAUTO,NOT,NULL,NUMERIC,NUM_LOG_BUFS,"
    "NUM_LOG_BUFFERS,OCTET_LENGTH,OF,ON,ONLY,OPEN,OPTION,OR,ORDER,OUTER,OUTPUT,OUTPUT_TYPE,OVERFLOW,PAGE,"
    "PAGELENGTH,PAGES,PAGE_SIZE,PARAMETER,PASSWORD,PLAN,POSITION,POST_EVENT,PRECISION,PREPARE,PRESERVE,"
    "PRIMARY,PRIVILEGES,PROCEDURE,PROTECTED,PUBLIC,QUIT,RAW_PARTITIONS,RDB$DB_KEY,READ,REAL,RECORD_VERSION,"
    "REFERENCES,RELEASE,RESERV,RESERVING,RESTRICT,RETAIN,RETURN,RETURNING_VALUES,RETURNS,REVOKE,RIGHT,ROLE,"
    "ROLLBACK,RUNTIME,SCHEMA,SECOND,SEGMENT,SELECT,SET,SHADOW,SHARED,SHELL,SHOW,SINGULAR,SIZE,SMALLINT,"
    "SNAPSHOT,SOME,SORT,SQLCODE,SQLERROR,SQLWARNING,STABILITY,STARTING,STARTS,STATEMENT,STATIC,STATISTICS,"
    "SUB_TYPE,SUM,SUSPEND,TABLE,TEMPORARY,TERMINATOR,THEN,TIME,TIMESTAMP,TO,TRANSACTION,TRANSLATE,"
    "TRANSLATION,TRIGGER,TRIM,TRUE,TYPE,UNCOMMITTED,UNION,UNIQUE,UNKNOWN,UPDATE,UPPER,USER,USING,VALUE,"
    "VALUES,VARCHAR,VARIABLE,VARYING,VERSION,VIEW,WAIT,WEEKDAY,WHEN,WHENEVER,WHERE,WHILE,WITH,WORK,WRITE,"
    "YEAR,YEARDAY,ROWS,PERCENT,TIES";

// DB2: reserved words, then the further reserved words of the SQL standard.
const char *const kDB2Keywords =
    "ADD,AFTER,ALIAS,ALL,ALLOCATE,ALLOW,ALTER,AND,ANY,APPLICATION,AS,ASSOCIATE,ASUTIME,AUDIT,AUTHORIZATION,"
    "AUX,AUXILIARY,BEFORE,BEGIN,BETWEEN,BINARY,BUFFERPOOL,BY,CACHE,CALL,CALLED,CAPTURE,CARDINALITY,CASCADED,"
    "CASE,CAST,CCSID,CHAR,CHARACTER,CHECK,CLOSE,CLUSTER,COLLECTION,COLLID,COLUMN,COMMENT,COMMIT,CONCAT,"
    "CONDITION,CONNECT,CONNECTION,CONSTRAINT,CONTAINS,CONTINUE,COUNT,COUNT_BIG,CREATE,CROSS,CURRENT,"
    "CURRENT_DATE,CURRENT_LC_CTYPE,CURRENT_PATH,CURRENT_SERVER,CURRENT_TIME,CURRENT_TIMESTAMP,"
    "CURRENT_TIMEZONE,CURRENT_USER,CURSOR,CYCLE,DATA,DATABASE,DAY,DAYS,DB2GENERAL,DB2GENRL,DB2SQL,DBINFO,"
    "DECLARE,DEFAULT,DEFAULTS,DEFINITION,DELETE,DESCRIPTOR,DETERMINISTIC,DISALLOW,DISCONNECT,DISTINCT,DO,"
    "DOUBLE,DROP,DSNHATTR,DSSIZE,DYNAMIC,EACH,EDITPROC,ELSE,ELSEIF,ENCODING,END,END-EXEC,END-EXEC1,ERASE,"
    "ESCAPE,EXCEPT,EXCEPTION,EXCLUDING,EXECUTE,EXISTS,EXIT,EXTERNAL,FENCED,FETCH,FIELDPROC,FILE,FINAL,FOR,"
    "FOREIGN,FREE,FROM,FULL,FUNCTION,GENERAL,GENERATED,GET,GLOBAL,GO,GOTO,GRANT,GRAPHIC,GROUP,HANDLER,"
    "HAVING,HOLD,HOUR,HOURS,IDENTITY,IF,IMMEDIATE,IN,INCLUDING,INCREMENT,INDEX,INDICATOR,INHERIT,INNER,"
    "INOUT,INSENSITIVE,INSERT,INTEGRITY,INTO,IS,ISOBID,ISOLATION,ITERATE,JAR,JAVA,JOIN,KEY,LABEL,LANGUAGE,"
    "LC_CTYPE,LEAVE,LEFT,LIKE,LINKTYPE,LOCAL,LOCALE,LOCATOR,LOCATORS,LOCK,LOCKMAX,LOCKSIZE,LONG,LOOP,"
    "MAXVALUE,MICROSECOND,MICROSECONDS,MINUTE,MINUTES,MINVALUE,MODE,MODIFIES,MONTH,MONTHS,NEW,NEW_TABLE,"
    "NO,NOCACHE,NOCYCLE,NODENAME,NODENUMBER,NOMAXVALUE,NOMINVALUE,NOORDER,NOT,NULL,NULLS,NUMPARTS,OBID,OF,"
    "OLD,OLD_TABLE,ON,OPEN,OPTIMIZATION,OPTIMIZE,OPTION,OR,ORDER,OUT,OUTER,OVERRIDING,PACKAGE,PARAMETER,"
    "PART,PARTITION,PATH,PIECESIZE,PLAN,POSITION,PRECISION,PREPARE,PRIMARY,PRIQTY,PRIVILEGES,PROCEDURE,"
    "PROGRAM,PSID,QUERYNO,READ,READS,RECOVERY,REFERENCES,REFERENCING,RELEASE,RENAME,REPEAT,RESET,RESIGNAL,"
    "RESTART,RESTRICT,RESULT,RESULT_SET_LOCATOR,RETURN,RETURNS,REVOKE,RIGHT,ROLLBACK,ROUTINE,ROW,ROWS,RRN,"
    "RUN,SAVEPOINT,SCHEMA,SCRATCHPAD,SECOND,SECONDS,SECQTY,SECURITY,SELECT,SENSITIVE,SET,SIGNAL,SIMPLE,SOME,"
    "SOURCE,SPECIFIC,SQL,SQLID,STANDARD,START,STATIC,STAY,STOGROUP,STORES,STYLE,SUBPAGES,SUBSTRING,SYNONYM,"
    "SYSFUN,SYSIBM,SYSPROC,SYSTEM,TABLE,TABLESPACE,THEN,TO,TRANSACTION,TRIGGER,TRIM,TYPE,UNDO,UNION,UNIQUE,"
    "UNTIL,UPDATE,USAGE,USER,USING,VALIDPROC,VALUES,VARIABLE,VARIANT,VCAT,VIEW,VOLUMES,WHEN,WHERE,WHILE,"
    "WITH,WLM,WRITE,YEAR,YEARS,ABSOLUTE,ACTION,ADMIN,AGGREGATE,ARE,ARRAY,ASC,ASSERTION,AT,BIT,BLOB,BOOLEAN,"
    "BOTH,BREADTH,CASCADE,CATALOG,CLASS,CLOB,COLLATE,COLLATION,COMPLETION,CONSTRAINTS,CONSTRUCTOR,"
    "CORRESPONDING,CUBE,CURRENT_ROLE,DATE,DEALLOCATE,DEC,DECIMAL,DEFERRABLE,DEFERRED,DEPTH,DEREF,DESC,"
    "DESCRIBE,DESTROY,DESTRUCTOR,DIAGNOSTICS,DICTIONARY,DOMAIN,EQUALS,EVERY,FALSE,FIRST,FLOAT,FOUND,"
    "GROUPING,HOST,IGNORE,INITIALIZE,INITIALLY,INPUT,INT,INTEGER,INTERSECT,INTERVAL,LARGE,LAST,LATERAL,"
    "LEADING,LESS,LEVEL,LIMIT,LOCALTIME,LOCALTIMESTAMP,MAP,MATCH,MODIFY,MODULE,NAMES,NATIONAL,NATURAL,NCHAR,"
    "NCLOB,NEXT,NONE,NUMERIC,OBJECT,OFF,ONLY,OPERATION,ORDINALITY,OUTPUT,PAD,PARAMETERS,PARTIAL,POSTFIX,"
    "PREFIX,PREORDER,PRESERVE,PRIOR,PUBLIC,REAL,RECURSIVE,REF,RELATIVE,ROLE,ROLLUP,SCOPE,SCROLL,SEARCH,"
    "SECTION,SEQUENCE,SESSION,SESSION_USER,SETS,SIZE,SMALLINT,SPACE,SPECIFICTYPE,SQLEXCEPTION,SQLSTATE,"
    "SQLWARNING,STATE,STATEMENT,STRUCTURE,SYSTEM_USER,TEMPORARY,TERMINATE,THAN,TIME,TIMESTAMP,"
    "TIMEZONE_HOUR,TIMEZONE_MINUTE,TRAILING,TRANSLATION,TREAT,TRUE,UNDER,UNKNOWN,UNNEST,VALUE,VARCHAR,"
    "VARYING,WHENEVER,WITHOUT,WORK,ZONE";

// Oracle: key words, then the join words and MODEL and RETURNING.
const char *const kOraKeywords =
    "ACCESS,ACCOUNT,ACTIVATE,ADD,ADMIN,ADVISE,AFTER,ALL,ALL_ROWS,ALLOCATE,ALTER,ANALYZE,AND,ANY,ARCHIVE,"
    "ARCHIVELOG,ARRAY,AS,ASC,AT,AUDIT,AUTHENTICATED,AUTHORIZATION,AUTOEXTEND,AUTOMATIC,BACKUP,BECOME,BEFORE,"
    "BEGIN,BETWEEN,BFILE,BITMAP,BLOB,BLOCK,BODY,BY,CACHE,CACHE_INSTANCES,CANCEL,CASCADE,CAST,CFILE,CHAINED,"
    "CHANGE,CHAR,CHAR_CS,CHARACTER,CHECK,CHECKPOINT,CHOOSE,CHUNK,CLEAR,CLOB,CLONE,CLOSE,CLOSE_CACHED_OPEN_"
    "CURSORS,"
    "CLUSTER,COALESCE,COLUMN,COLUMNS,COMMENT,COMMIT,COMMITTED,COMPATIBILITY,COMPILE,COMPLETE,"
    "COMPOSITE_LIMIT,COMPRESS,COMPUTE,CONNECT,CONNECT_TIME,CONSTRAINT,CONSTRAINTS,CONTENTS,CONTINUE,"
    "CONTROLFILE,CONVERT,COST,CPU_PER_CALL,CPU_PER_SESSION,CREATE,CURRENT,CURRENT_SCHEMA,CURREN_USER,CURSOR,"
    "CYCLE,DANGLING,DATABASE,DATAFILE,DATAFILES,DATAOBJNO,DATE,DBA,DBHIGH,DBLOW,DBMAC,DEALLOCATE,DEBUG,DEC,"
    "DECIMAL,DECLARE,DEFAULT,DEFERRABLE,DEFERRED,DEGREE,DELETE,DEREF,DESC,DIRECTORY,DISABLE,DISCONNECT,"
    "DISMOUNT,DISTINCT,DISTRIBUTED,DML,DOUBLE,DROP,DUMP,EACH,ELSE,ENABLE,END,ENFORCE,ENTRY,ESCAPE,EXCEPT,"
    "EXCEPTIONS,EXCHANGE,EXCLUDING,EXCLUSIVE,EXECUTE,EXISTS,EXPIRE,EXPLAIN,EXTENT,EXTENTS,EXTERNALLY,"
    "FAILED_LOGIN_ATTEMPTS,FALSE,FAST,FILE,FIRST_ROWS,FLAGGER,FLOAT,FLOB,FLUSH,FOR,FORCE,FOREIGN,FREELIST,"
    "FREELISTS,FROM,FULL,FUNCTION,GLOBAL,GLOBAL_NAME,GLOBALLY,GRANT,GROUP,GROUPS,HASH,HASHKEYS,HAVING,"
    "HEADER,HEAP,IDENTIFIED,IDGENERATORS,IDLE_TIME,IF,IMMEDIATE,IN,INCLUDING,INCREMENT,IND_PARTITION,INDEX,"
    "INDEXED,INDEXES,INDICATOR,INITIAL,INITIALLY,INITRANS,INSERT,INSTANCE,INSTANCES,INSTEAD,INT,INTEGER,"
    "INTERMEDIATE,INTERSECT,INTO,IS,ISOLATION,ISOLATION_LEVEL,KEEP,KEY,KILL,LABEL,LAYER,LESS,LEVEL,LIBRARY,"
    "LIKE,LIMIT,LINK,LIST,LOB,LOCAL,LOCK,LOCKED,LOG,LOGFILE,LOGGING,LOGICAL_READS_PER_CALL,"
    "LOGICAL_READS_PER_SESSION,LONG,MANAGE,MASTER,MAX,MAXARCHLOGS,MAXDATAFILES,MAXEXTENTS,MAXINSTANCES,"
    "MAXLOGFILES,MAXLOGHISTORY,MAXLOGMEMBERS,MAXSIZE,MAXTRANS,MAXVALUE,MEMBER,MERGE,MIN,MINEXTENTS,MINIMUM,"
    "MINUS,MINVALUE,MLS_LABEL_FORMAT,MLSLABEL,MODE,MODIFY,MOUNT,MOVE,MTS_DISPATCHERS,MULTISET,NATIONAL,"
    "NCHAR,NCHAR_CS,NCLOB,NEEDED,NESTED,NETWORK,NEW,NEXT,NOARCHIVELOG,NOAUDIT,NOCACHE,NOCOMPRESS,NOCYCLE,"
    "NOFORCE,NOLOGGING,NOMAXVALUE,NOMINVALUE,NONE,NOORDER,NOOVERRIDE,NOPARALLEL,NORESETLOGS,NOREVERSE,"
    "NORMAL,NOSORT,NOT,NOTHING,NOWAIT,NULL,NUMBER,NUMERIC,NVARCHAR2,OBJECT,OBJNO,OBJNO_REUSE,OF,OFF,"
    "OFFLINE,OID,OIDINDEX,OLD,ON,ONLINE,ONLY,OPCODE,OPEN,OPTIMAL,OPTIMIZER_GOAL,OPTION,OR,ORDER,"
    "ORGANIZATION,OVERFLOW,OWN,PACKAGE,PARALLEL,PARTITION,PASSWORD,PASSWORD_GRACE_TIME,"
    "PASSWORD_LIFE_TIME,PASSWORD_LOCK_TIME,PASSWORD_REUSE_MAX,PASSWORD_REUSE_TIME,PASSWORD_VERIFY_FUNCTION,"
    "PCTFREE,PCTINCREASE,PCTTHRESHOLD,PCTUSED,PCTVERSION,PERCENT,PERMANENT,PLAN,PLSQL_DEBUG,POST_TRANSACTION,"
    "PRECISION,PRESERVE,PRIMARY,PRIOR,PRIVATE,PRIVATE_SGA,PRIVILEGE,PRIVILEGES,PROCEDURE,PROFILE,PUBLIC,"
    "PURGE,QUEUE,QUOTA,RANGE,RAW,RBA,READ,READUP,REAL,REBUILD,RECOVER,RECOVERABLE,RECOVERY,REF,REFERENCES,"
    "REFERENCING,REFRESH,RENAME,REPLACE,RESET,RESETLOGS,RESIZE,RESOURCE,RESTRICTED,RETURN,REUSE,REVERSE,"
    "REVOKE,ROLE,ROLES,ROLLBACK,ROW,ROWID,ROWNUM,ROWS,RULE,SAMPLE,SAVEPOINT,SB4,SCAN_INSTANCES,SCHEMA,SCN,"
    "SCOPE,SD_ALL,SD_INHIBIT,SD_SHOW,SEG_BLOCK,SEG_FILE,SEGMENT,SELECT,SEQUENCE,SERIALIZABLE,"
    "SESSION,SESSION_CACHED_CURSORS,SESSIONS_PER_USER,SET,SHARE,SHARED,SHARED_POOL,SHRINK,SIZE,SKIP,"
    "SKIP_UNUSABLE_INDEXES,SMALLINT,SNAPSHOT,SOME,SORT,SPECIFICATION,SPLIT,SQL_TRACE,STANDBY,START,"
    "STATEMENT_ID,STATISTICS,STOP,STORAGE,STORE,STRUCTURE,SUCCESSFUL,SWITCH,SYNONYM,SYS_OP_ENFORCE_NOT_NULL$,"
    "SYS_OP_NTCIMG$,SYSDATE,SYSDBA,SYSOPER,SYSTEM,TABLE,TABLES,TABLESPACE,TABLESPACE_NO,TABNO,TEMPORARY,"
    "THAN,THE,THEN,THREAD,TIME,TIMESTAMP,TO,TOPLEVEL,TRACE,TRACING,TRANSACTION,TRANSITIONAL,TRIGGER,"
    "TRIGGERS,TRUE,TRUNCATE,TX,TYPE,UB2,UBA,UID,UNARCHIVED,UNDO,UNION,UNIQUE,UNLIMITED,UNLOCK,UNRECOVERABLE,"
    "UNTIL,UNUSABLE,UNUSED,UPDATABLE,UPDATE,USAGE,USE,USER,USING,VALIDATE,VALIDATION,VALUE,VALUES,VARCHAR,"
    "VARCHAR2,VARYING,VIEW,WHEN,WHENEVER,WHERE,WITH,WITHOUT,WORK,WRITE,WRITEDOWN,WRITEUP,XID,YEAR,ZONE,"
    "CROSS,INNER,JOIN,LEFT,NATURAL,OUTER,RIGHT,MODEL,RETURNING";

// The sort order of the keyword lists. CompareKeyword has to give the same order, because
// SearchKeyword runs a binary search over lists sorted with this one. Letters count as lower case,
// so the underscore (95) comes before them and BASE_NAME sorts ahead of BASENAME.
bool CaseLess(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
}

// Splits a comma text: blanks around items are dropped, double quotes group an item.
QStringList ParseCommaText(const QString &text)
{
    // An empty item between two commas is kept, while a comma at the very end adds none: "A,,B,"
    // gives A, an empty item and B.
    QStringList items;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        // Every character up to code 32 counts as a blank here, line feeds and tabs included. If
        // only blanks are left, the loop ends without adding an item.
        while (i < n && text[i].unicode() <= 32)
            ++i;
        if (i >= n)
            break;
        QString item;
        // A quoted item may hold commas and outer blanks, and a doubled quote stands for one:
        // "a""b,c" gives a"b,c. Without a closing quote the item takes the rest of the text.
        if (text[i] == u'"') {
            ++i;
            while (i < n) {
                if (text[i] == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        item += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
            // Whatever stands between the closing quote and the next comma is dropped.
            while (i < n && text[i] != u',')
                ++i;
        } else {
            const qsizetype from = i;
            while (i < n && text[i] != u',')
                ++i;
            // Leading blanks were passed above, so in effect this trims the end; blanks inside the
            // item stay.
            item = text.mid(from, i - from).trimmed();
        }
        items.append(item);
        if (i < n && text[i] == u',')
            ++i;
    }
    return items;
}

// Sorting is what makes the list usable for SearchKeyword and for the hash in TKeywordIndex, which
// refuses a list that is out of order.
QStringList SortedKeywords(const char *commaText)
{
    QStringList list = ParseCommaText(QString::fromLatin1(commaText));
    std::sort(list.begin(), list.end(), CaseLess);
    return list;
}

// The order of QStringView::compare(..., Qt::CaseInsensitive), which folds
// ASCII letters to lower case; other texts are left to it.
int CompareKeyword(QStringView a, QStringView b)
{
    // Only the common length is compared first. If it is equal, the shorter text comes first: ADD
    // against add gives 0, ADD against ADDED gives -1.
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        // Beyond ASCII the folding is more than adding 32, so the whole comparison starts again in
        // Qt rather than going on from this character.
        if (x >= 128 || y >= 128)
            return a.compare(b, Qt::CaseInsensitive);
        if (x >= u'A' && x <= u'Z')
            x += 32;
        if (y >= u'A' && y <= u'Z')
            y += 32;
        if (x != y)
            return x < y ? -1 : 1;
    }
    // The common part is equal, yet a character beyond ASCII in either tail still sends the pair
    // to Qt, so that the result is Qt's own for every such text.
    for (qsizetype i = n; i < a.size(); ++i)
        if (a[i].unicode() >= 128)
            return a.compare(b, Qt::CaseInsensitive);
    for (qsizetype i = n; i < b.size(); ++i)
        if (b[i].unicode() >= 128)
            return a.compare(b, Qt::CaseInsensitive);
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// Needs a list sorted as CaseLess sorts it. lower_bound finds the first item that is not less than
// the word, and the final comparison tells a real match from a mere place of insertion.
bool SearchKeyword(const QStringList &list, QStringView word)
{
    if (word.isEmpty())
        return false;
    auto it = std::lower_bound(list.cbegin(), list.cend(), word, [](const QString &item, QStringView w) {
        return CompareKeyword(item, w) < 0;
    });
    return it != list.cend() && CompareKeyword(*it, word) == 0;
}

// Lists shared by all tokenizers of a dialect; built on first use.
const QStringList &MSSQLKeywordList()
{
    // A function static is built once, even when threads race for it. Dialects assign this list to
    // Keywords, which shares its data, and KeywordIndexOf recognizes the list by that shared data.
    static const QStringList list = SortedKeywords(kMSSQLKeywords);
    return list;
}
const QStringList &MySQLKeywordList()
{
    static const QStringList list = SortedKeywords(kMySQLKeywords);
    return list;
}
const QStringList &PgSQLKeywordList()
{
    static const QStringList list = SortedKeywords(kPgSQLKeywords);
    return list;
}
const QStringList &IBKeywordList()
{
    static const QStringList list = SortedKeywords(kIBKeywords);
    return list;
}
const QStringList &DB2KeywordList()
{
    static const QStringList list = SortedKeywords(kDB2Keywords);
    return list;
}
const QStringList &OraKeywordList()
{
    static const QStringList list = SortedKeywords(kOraKeywords);
    return list;
}

} // namespace

// A keyword list and, when every keyword is ASCII and the list is in the
// order that SearchKeyword relies on, a hash of the keywords folded to lower
// case. An ASCII word is then a keyword exactly when its folded text is in
// the hash, which is what the binary search of such a list answers; other
// words and lists keep the binary search. Ahead of the hash, a table of the
// lengths that the keywords of each first letter have turns most other
// words away.
class TKeywordIndex
{
public:
    TKeywordIndex(const TKeywordIndex &) = delete;
    TKeywordIndex &operator=(const TKeywordIndex &) = delete;
    // Any early return leaves m_hashed false, and Contains then answers by binary search, so a
    // list that cannot be hashed still works, only slower.
    explicit TKeywordIndex(const QStringList &list) : m_list(list)
    {
        bool ascii = true;
        for (const QString &word : list) {
            // An empty keyword has no first character to index by, and one longer than 64
            // characters has no bit in the 64-bit length masks, so either one rules the hash out
            // for the whole list.
            if (word.isEmpty() || word.size() > kLongest)
                ascii = false;
            for (QChar c : word)
                ascii = ascii && c.unicode() < 128;
            if (!ascii)
                return;
        }
        // In a list out of order the binary search may miss words that a hash would find. Such a
        // list is not hashed, so both ways keep giving the same answer. Equal neighbours are
        // allowed.
        for (qsizetype i = 1; i < list.size(); ++i)
            if (CompareKeyword(list[i - 1], list[i]) > 0)
                return;
        m_folded.reserve(size_t(list.size()));
        for (const QString &word : list) {
            std::string folded;
            for (QChar c : word)
                folded += FoldAscii(c.unicode());
            m_longest = std::max(m_longest, word.size());
            // A keyword of n characters sets bit n - 1 of its first letter. In the MySQL list
            // X509, XA and XOR set bits 3, 1 and 2 for x, so the mask is binary 1110.
            m_lengthsByFirst[std::uint8_t(folded[0])] |= std::uint64_t(1) << (folded.size() - 1);
            m_folded.push_back(std::move(folded));
        }
        BuildSlots();
        // Set last, once the folded words, the length masks and the slots are complete, since
        // Contains trusts all of them when this is true.
        m_hashed = true;
    }

    // Whether the index was made of this very list, unchanged: m_list
    // shares its data, so any change to the caller's list detaches it.
    bool Matches(const QStringList &list) const
    {
        // m_list holds on to the shared data, so its address cannot be reused for some other list
        // while this index lives. That is what lets a comparison of addresses stand in for one of
        // contents.
        return list.constData() == m_list.constData() && list.size() == m_list.size();
    }

    // Cheap rejections come first: too long, then no keyword with this first letter and length.
    // Only words that pass both are hashed and compared.
    bool Contains(QStringView word) const
    {
        if (!m_hashed || word.isEmpty())
            return SearchKeyword(m_list, word);
        // No word of another length compares equal, folded or not.
        const qsizetype n = word.size();
        // This also keeps the shift by n - 1 below at 63 or less, as m_longest is at most 64.
        if (n > m_longest)
            return false;
        const char16_t *w = word.utf16();
        char16_t any = 0;
        // Joining all characters by OR gives 128 or more exactly when at least one of them is
        // beyond ASCII, so a single test after the loop is enough.
        for (qsizetype i = 0; i < n; ++i)
            any |= w[i];
        // Case folding can map a character beyond ASCII to an ASCII letter, as it does the Kelvin
        // sign to k, so such a word cannot be turned away by its characters alone and goes to the
        // full comparison.
        if (any >= 128)
            return SearchKeyword(m_list, word);
        const char first = FoldAscii(w[0]);
        // With the MySQL list a word such as XYZZY stops here: it has 5 characters, and bit 4 of
        // the mask for x is clear.
        if (!((m_lengthsByFirst[std::uint8_t(first)] >> (n - 1)) & 1))
            return false;
        // Probes from the word's slot onward, wrapping at the end of the table. The loop ends
        // because the table is at most half full, so a free slot (-1) turns up. The second
        // character of a one-letter word is its first one again, as in BuildSlots; the two have to
        // agree.
        for (std::uint32_t slot = Slot(first, FoldAscii(w[n > 1 ? 1 : 0]), FoldAscii(w[n - 1]), n);;
             slot = (slot + 1) & m_mask) {
            const int entry = m_slots[slot];
            if (entry < 0)
                return false;
            const std::string &key = m_folded[size_t(entry)];
            // The lengths are compared first because EqualFolded reads n characters of the key
            // without checking its size.
            if (qsizetype(key.size()) == n && EqualFolded(key.data(), w, n))
                return true;
        }
    }

private:
    // Tied to the width of the masks in m_lengthsByFirst: raising it needs wider masks. The length
    // also has to fit the 8 bits that Slot gives it.
    static constexpr qsizetype kLongest = 64;
    // Meant for characters below 128, which the constructor and Contains both make sure of; a
    // larger one would be cut down to a char.
    static char FoldAscii(char16_t c) { return char(c >= u'A' && c <= u'Z' ? c + 32 : c); }
    // Only w is folded on the way, as the key was folded when the index was built. Both must have
    // at least n characters.
    static bool EqualFolded(const char *key, const char16_t *w, qsizetype n)
    {
        for (qsizetype i = 0; i < n; ++i)
            if (key[i] != FoldAscii(w[i]))
                return false;
        return true;
    }
    // The slot of a folded word from its first, second and last characters
    // and its length: no loop over the word.
    std::uint32_t Slot(char first, char second, char last, qsizetype n) const
    {
        // One byte each for the first, second and last character and the length. For select that
        // is 73, 65, 74 and 06 in hex, which makes the key 0x06746573.
        const std::uint32_t key = std::uint32_t(std::uint8_t(first)) |
                                  std::uint32_t(std::uint8_t(second)) << 8 |
                                  std::uint32_t(std::uint8_t(last)) << 16 | std::uint32_t(n) << 24;
        // The shift keeps the top bits of the product, which are the ones that all four bytes of
        // the key reach. Words alike in these four bytes share a slot, such as RENAME, REMOVE,
        // RESUME and REVOKE in the MySQL list, and probing tells them apart.
        return ((key * 0x9E3779B1u) >> m_shift) & m_mask;
    }

    // An open-addressed table, at most half full, of indexes into m_folded.
    void BuildSlots()
    {
        // The size stays a power of two, equal to 1 shifted left by bits, so that m_mask can wrap
        // a slot number. With 300 keywords it doubles from 16 to 1024, bits becomes 10 and m_shift
        // 22.
        std::uint32_t size = 16, bits = 4;
        while (size < 2 * m_folded.size()) {
            size *= 2;
            ++bits;
        }
        // The mask and the shift have to be set before the loop below, because Slot uses both.
        m_mask = size - 1;
        m_shift = 32 - bits;
        m_slots.assign(size, -1);
        for (size_t i = 0; i < m_folded.size(); ++i) {
            const std::string &word = m_folded[i];
            std::uint32_t slot =
                Slot(word[0], word[word.size() > 1 ? 1 : 0], word.back(), qsizetype(word.size()));
            // Stops at a free slot or at the same word, so a keyword listed twice takes one slot,
            // which then points to the later entry.
            while (m_slots[slot] >= 0 && m_folded[size_t(m_slots[slot])] != word)
                slot = (slot + 1) & m_mask;
            m_slots[slot] = int(i);
        }
    }

    // A copy that shares its data with the list it was made from. Matches compares against it, and
    // the binary search runs on it.
    QStringList m_list;
    bool m_hashed = false;
    qsizetype m_longest = 0;
    // The keywords folded to lower case, in the order of m_list; filled only when the list can be
    // hashed.
    std::vector<std::string> m_folded;
    // Each slot holds an index into m_folded, or -1 when it is free.
    std::vector<int> m_slots;
    std::uint32_t m_mask = 0;
    std::uint32_t m_shift = 0;
    // For each folded first character, bit n - 1 stands for the keywords of n characters.
    std::array<std::uint64_t, 128> m_lengthsByFirst{};
};

namespace
{

// The index of a list: the shared one of a dialect's own list, else a new one.
std::shared_ptr<const TKeywordIndex> KeywordIndexOf(const QStringList &list)
{
    // The first call builds the indexes of all six lists, and every tokenizer shares them from
    // then on. Each index holds the static list's own data, so Matches succeeds for a Keywords
    // that was assigned from that list and not changed since.
    static const std::shared_ptr<const TKeywordIndex> shared[] = {
        std::make_shared<const TKeywordIndex>(MSSQLKeywordList()),
        std::make_shared<const TKeywordIndex>(MySQLKeywordList()),
        std::make_shared<const TKeywordIndex>(PgSQLKeywordList()),
        std::make_shared<const TKeywordIndex>(IBKeywordList()),
        std::make_shared<const TKeywordIndex>(DB2KeywordList()),
        std::make_shared<const TKeywordIndex>(OraKeywordList()),
    };
    for (const std::shared_ptr<const TKeywordIndex> &index : shared)
        if (index->Matches(list))
            return index;
    // A list of the caller's own gets an index of its own. Building it costs a pass over the whole
    // list, which is why IsKeyword keeps the result.
    return std::make_shared<const TKeywordIndex>(list);
}

// Spares the MySQL tokenizer the check of its Keywords on each lookup. The static pointer keeps
// the index alive, so the reference stays good.
const TKeywordIndex &MySQLKeywordIndex()
{
    static const std::shared_ptr<const TKeywordIndex> index = KeywordIndexOf(MySQLKeywordList());
    return *index;
}

// Letters beyond ASCII are left out on purpose: the scan relies on these characters being the ones
// that the fast word run also takes.
bool IsAsciiAlnum(QChar ch)
{
    const char16_t c = ch.unicode();
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool IsAsciiDigit(QChar ch)
{
    return ch.unicode() >= u'0' && ch.unicode() <= u'9';
}

// Short tokens are copied as a block of this many characters whatever their length, so the source
// must have that many left to read and the target room for them and the terminating null.
constexpr qsizetype kShortToken = 16;

// SetTokenText's steps for a text that needs a buffer of its own first, or
// that is longer than a short token.
[[gnu::noinline]] void SetTokenTextInNewBuffer(QString &text, const QChar *from, qsizetype n,
                                               qsizetype available)
{
    // With fewer than 16 characters left in the text, the fixed-size copy would read past its end,
    // so a token there takes the exact copy further down even if it is short.
    if (n <= kShortToken && available >= kShortToken) {
        // Lets go of the old buffer instead of detaching it, which would copy contents about to be
        // overwritten. The room for 32 characters then allows the next short token to take the
        // quick way in SetTokenText.
        text = QString();
        text.reserve(2 * kShortToken);
        QString::DataPointer &d = text.data_ptr();
        char16_t *to = d.data();
        std::memcpy(to, from, kShortToken * sizeof(QChar));
        // The copy may have brought in characters that follow the token. For a token of 2
        // characters 16 are copied, and the null at index 2 together with the size of 2 cuts the
        // rest off.
        to[n] = u'\0';
        d.size = n;
        return;
    }
    // Writing through data() detaches the text first if its buffer is shared, so a copy that
    // someone holds keeps its contents.
    if (text.size() != n)
        text.resize(n);
    if (n > 0)
        std::memcpy(text.data(), from, size_t(n) * sizeof(QChar));
}

// Sets a token's text to the n characters at from, in the text's own buffer
// when it has room and is not shared. `available` is the number of
// characters that may be read from `from` (the rest of the scanned text).
[[gnu::always_inline]] inline void SetTokenText(QString &text, const QChar *from, qsizetype n,
                                                qsizetype available)
{
    // Leaves the text untouched when nothing would change, which covers the empty blanks between
    // adjoining tokens and a repeated single character.
    if (text.size() == n && (n == 0 || (n == 1 && text.constData()[0] == from[0])))
        return;
    QString::DataPointer &d = text.data_ptr();
    // The buffer may be written in place only if no other string shares it, the characters start
    // at its beginning and it has room for 32 of them. A caller that copied the last token shares
    // the buffer, and writing into it would change that copy.
    if (n <= kShortToken && available >= kShortToken && !d.needsDetach() && d.freeSpaceAtBegin() == 0 &&
        d.constAllocatedCapacity() >= 2 * kShortToken) {
        // Most tokens are short: one fixed-size copy into a buffer of room
        // enough, then the size and the terminating null set in place.
        char16_t *to = d.data();
        std::memcpy(to, from, kShortToken * sizeof(QChar));
        to[n] = u'\0';
        d.size = n;
        return;
    }
    SetTokenTextInNewBuffer(text, from, n, available);
}

// The characters kv::AsciiWordEnd runs over.
const TCharSet256 kAsciiWordChars("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_");
inline const TCharSet256 &AsciiWordChars()
{
    return kAsciiWordChars;
}

// Matches `what` at the 0-based position of text, exactly.
bool TextAt(QStringView text, qsizetype position, QStringView what)
{
    // An empty text matches nowhere, so an operator or comment added with an empty text is not
    // found. The comparison of lengths keeps the loop inside the text.
    if (what.isEmpty() || position < 0 || text.size() - position < what.size())
        return false;
    const QChar *a = text.data() + position;
    const QChar *b = what.data();
    for (qsizetype i = 0, n = what.size(); i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

} // namespace

// The keywords as one comma text in the order of the source, not the sorted list.
const QString &MSSQLKeywordsText()
{
    static const QString text = QString::fromLatin1(kMSSQLKeywords);
    return text;
}

// Builds the MySQL list ahead of its first use. The lists of the other dialects, and the hash
// indexes, still wait until they are needed.
void InitGlobalKeywordList()
{
    (void)MySQLKeywordList();
}

// ---------------------------------------------------------------------------
// Token and lists

void TToken::Clear()
{
    Flags = TokenKindBit(tknWord);
    // truncate keeps the buffers, so reusing a token allocates nothing
    Text.truncate(0);
    Blanks.truncate(0);
    // Scanned tokens count columns from 1, so a column of 0 marks a token that has been cleared
    // and not scanned since.
    Column = 0;
    Line = 1;
    Position = 0;
}

// Assigning the strings shares their buffers. The next scan into either token then sees a shared
// buffer and takes one of its own, so the copy does not change.
void TToken::Assign(const TToken &source)
{
    Text = source.Text;
    Blanks = source.Blanks;
    Column = source.Column;
    Line = source.Line;
    Position = source.Position;
    Flags = source.Flags;
}

void TIdentifierQuotes::AddQuote(QChar open, QChar close, bool doubledEscapes, quint8 kinds)
{
    // The set of opening characters and the flag let MayOpenWith turn most characters away without
    // a search. The set covers codes up to 255; the flag stands for any opening character beyond
    // them.
    m_items.push_back(TIdentifierQuote{open, close, doubledEscapes, kinds});
    m_openChars.Add(open.unicode());
    m_wideOpen = m_wideOpen || open.unicode() >= 256;
}

// The first quote added for a character wins. The result points into the list, so it is to be used
// only while the list stays unchanged.
const TIdentifierQuote *TIdentifierQuotes::FindQuote(QChar ch) const
{
    for (const TIdentifierQuote &q : m_items)
        if (q.OpenChar == ch)
            return &q;
    return nullptr;
}

// Whether some text of a list that starts with the character at the
// position can occur there: its first character is in firstChars, or above
// 255 with wideFirst.
inline bool MayStartAt(QStringView text, qsizetype position, const TCharSet256 &firstChars, bool wideFirst)
{
    if (position < 0 || position >= text.size())
        return false;
    const QChar c = text[position];
    // True only means that a match is possible; the caller still compares the whole text.
    return c.unicode() < 256 ? firstChars.Contains(c) : wideFirst;
}

void TCommentStrings::AddComment(const QString &open, const QString &close, bool nested)
{
    m_items.push_back(TCommentString{open, close, nested});
    // An empty opening text has no first character to register. The entry is stored all the same,
    // but TextAt matches no empty text.
    if (!open.isEmpty()) {
        m_firstChars.Add(open[0].unicode());
        m_wideFirst = m_wideFirst || open[0].unicode() >= 256;
    }
}

void TCommentStrings::Clear()
{
    m_items.clear();
    m_firstChars.Clear();
    m_wideFirst = false;
}

// Tries the comments in the order they were added and returns the first whose opening text stands
// at the position; the match is exact, case included.
const TCommentString *TCommentStrings::FindCommentAt(QStringView text, qsizetype position) const
{
    if (!MayStartAt(text, position, m_firstChars, m_wideFirst))
        return nullptr;
    for (const TCommentString &c : m_items)
        if (TextAt(text, position, c.OpenText))
            return &c;
    return nullptr;
}

void TOperators::AddOperator(const QString &text)
{
    m_items.push_back(TOperator{text});
    if (!text.isEmpty()) {
        m_firstChars.Add(text[0].unicode());
        m_wideFirst = m_wideFirst || text[0].unicode() >= 256;
    }
}

void TOperators::Clear()
{
    m_items.clear();
    m_firstChars.Clear();
    m_wideFirst = false;
}

// The first match in the order of adding wins, not the longest one. As the MySQL list has <=>
// ahead of <=, the text <=> is found as one operator.
const TOperator *TOperators::FindOperatorAt(QStringView text, qsizetype position) const
{
    if (!MayStartAt(text, position, m_firstChars, m_wideFirst))
        return nullptr;
    for (const TOperator &op : m_items)
        if (TextAt(text, position, op.Text))
            return &op;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Tokenizer

TTokenizer::TTokenizer()
{
    // Sets up the scan state only. The dialect classes call InitDialect from their own
    // constructors, because a call made here would reach this class's version and not theirs.
    Reset();
}

// Starts each set from empty, as the dialect versions do with their lists, since it can run more
// than once on an object: the constructor of an Ex class runs after that of its base, which has
// called its own InitDialect already.
void TTokenizer::InitDialect()
{
    BlankChars.Clear();
    // Line feeds, carriage returns, tabs and the null character are all blanks, so outside quotes
    // and comments they only separate tokens.
    BlankChars.AddRange(0, 32);
    SymbolChars.Clear();
    SymbolChars.AddChars("!#$%&()*+,-./:;<=>[\\]|");
    DelimiterChars.Clear();
    // Each of these is a symbol as well. The set adds no new tokens; it only decides which
    // operators of one character also get the tknDelimiter flag in FinishToken.
    DelimiterChars.AddChars("$(),.:;[\\]");
}

void TTokenizer::TakeText(const QString &text)
{
    // m_data and m_length are taken once, so that the scan need not go through the string. They
    // hold only as long as m_text is not changed by any other way than this method.
    m_text = text;
    m_data = m_text.constData();
    m_length = m_text.size();
}

void TTokenizer::Reset()
{
    m_token.Clear();
    m_peekedToken.Clear();
    m_position = 0;
    m_line = 1;
    m_column = 1;
    m_tokenStartPosition = 0;
    m_tokenStartLine = 1;
    m_tokenStartColumn = 1;
    TakeText(QString());
}

void TTokenizer::SetText(const QString &text)
{
    Reset();
    TakeText(text);
}

const TToken &TTokenizer::FirstToken(const QString &text)
{
    SetText(text);
    return NextToken();
}

// Unlike SetText it keeps the position, the line and the column, so the next token is scanned at
// the same offset of the new text, with the counts carried on from the old one.
void TTokenizer::ReplaceText(const QString &text)
{
    TakeText(text);
}

// With SkipComments set, scans on until a token is no comment; the end token stops the loop too.
// The blanks ahead of a skipped comment go with it, and the returned token has only those right
// before itself.
const TToken &TTokenizer::NextToken()
{
    do
        ScanToken();
    while (SkipComments && m_token.Has(tknComment));
    return m_token;
}

// Scans ahead with NextToken, so comments are skipped here by the same rule, and then puts the
// scan state back. The result stays valid until the next peek or Reset.
const TToken &TTokenizer::PeekToken()
{
    const TToken saved = m_token;
    const qsizetype line = m_line, column = m_column, position = m_position;
    const qsizetype startLine = m_tokenStartLine, startColumn = m_tokenStartColumn,
                    startPosition = m_tokenStartPosition;
    // Used on both ways out, so that a scan that throws leaves the tokenizer on its current token
    // as well.
    auto restore = [&] {
        m_line = line;
        m_column = column;
        m_position = position;
        m_tokenStartLine = startLine;
        m_tokenStartColumn = startColumn;
        m_tokenStartPosition = startPosition;
        m_token = saved;
    };
    try {
        NextToken();
        // Has to be copied before the restore, which puts the current token back into m_token.
        m_peekedToken = m_token;
    } catch (...) {
        restore();
        throw;
    }
    restore();
    return m_peekedToken;
}

// Keeps the start of the current token as it was before its blanks, not the place where the scan
// stands now, so that RestorePosition can scan the same token again with its blanks.
void TTokenizer::SavePosition()
{
    m_savedToken = m_token;
    m_savedLine = m_tokenStartLine;
    m_savedColumn = m_tokenStartColumn;
    m_savedPosition = m_tokenStartPosition;
}

void TTokenizer::RestorePosition()
{
    m_token = m_savedToken;
    m_line = m_savedLine;
    m_column = m_savedColumn;
    m_position = m_savedPosition;
    // Scanning the saved token again makes it the current one and moves the position past it, so
    // the following NextToken gives the token after it.
    NextToken();
}

void TTokenizer::LoadKeywords(const QString &commaText)
{
    // The items may come in any order, but the lookup needs them sorted. The new list has data of
    // its own, so IsKeyword notices the change and gets a new index.
    Keywords = ParseCommaText(commaText);
    std::sort(Keywords.begin(), Keywords.end(), CaseLess);
}

bool TTokenizer::IsKeyword(QStringView word) const
{
    // Keywords can be assigned or edited at any time, so each lookup checks whether the kept index
    // still belongs to it. The check compares an address and a size, which is cheap enough to do
    // for every word.
    if (!m_keywordIndex || !m_keywordIndex->Matches(Keywords))
        m_keywordIndex = KeywordIndexOf(Keywords);
    return m_keywordIndex->Contains(word);
}

// Judges characters only, wherever they stand, so a word that starts with a digit or is all digits
// passes too. An empty word does not.
bool TTokenizer::IsIdentifier(QStringView word) const
{
    if (word.isEmpty())
        return false;
    // Dialects only add characters to the base identifier characters, so the
    // common ones need no virtual call.
    for (qsizetype i = kv::AsciiWordEnd(word.data(), word.size(), 0); i < word.size(); ++i) {
        // The loop starts at the first character outside the ASCII run, yet ordinary characters
        // may follow it, as in a$b. They are tested here first, and only the rest ask the
        // dialect's IsIdentChar.
        const QChar ch = word[i];
        if (!IsAsciiAlnum(ch) && ch != u'_' && !IsIdentChar(ch))
            return false;
    }
    return true;
}

// Tells ScanToken whether the fast run over letters, digits and underscores could step over the
// opening of a quote. With the usual quote characters it cannot.
bool TTokenizer::QuoteOpensWithWordChar() const
{
    for (int i = 0; i < IdentifierQuotes.Count(); ++i)
        if (AsciiWordChars().Contains(IdentifierQuotes.Item(i).OpenChar))
            return true;
    return false;
}

bool TTokenizer::IsIdentChar(QChar ch) const
{
    return IsAsciiAlnum(ch) || ch == u'_';
}

// Compares the token so far, the current character included, with the operator found at its start.
// For <= the first character gives < and no match, the second gives <= and ends the token.
bool TTokenizer::IsOperatorEnd(const QString &op, qsizetype start)
{
    return QStringView(m_data + start, m_position - start + 1).compare(op, Qt::CaseInsensitive) == 0;
}

void TTokenizer::AdvanceTo(qsizetype target)
{
    target = std::min(target, m_length);
    // Advance moves the line or column for every character it leaves but
    // the last one of the text.
    const qsizetype moving = std::min(target, m_length - 1);
    qsizetype pos = m_position;
    while (pos < moving) {
        const qsizetype lineFeed = kv::FindAnyOf(m_data, moving, pos, u'\n');
        m_column += lineFeed - pos;
        if (lineFeed >= moving)
            break;
        ++m_line;
        m_column = 1;
        pos = lineFeed + 1;
    }
    // Never moves back, even if the target lies behind the position.
    m_position = std::max(m_position, target);
}

// For a stretch the caller knows to have no line feed among the characters it leaves; only the
// column moves, so a line feed there would go uncounted.
void TTokenizer::AdvanceInLine(qsizetype target)
{
    target = std::min(target, m_length);
    const qsizetype moving = std::min(target, m_length - 1);
    if (moving > m_position)
        m_column += moving - m_position;
    m_position = std::max(m_position, target);
}

// Expects the position to be past the opening character, and leaves it one past the closing one. A
// doubled closing character stands for itself: in it''s' the pair at 2 and 3 is skipped, and the
// quote at 5 ends the run. The result is false when the text ends first.
bool TTokenizer::SkipQuotedRun(QChar close)
{
    // If the closing character is itself the line feed, the search below could not tell the end of
    // the run from a mere change of line, so this case counts lines with AdvanceTo throughout.
    if (close == u'\n') {
        for (;;) {
            const qsizetype at = kv::FindAnyOf(m_data, m_length, m_position, close.unicode());
            if (at >= m_length) {
                AdvanceTo(m_length);
                return false;
            }
            if (at + 1 < m_length && m_data[at + 1] == close) {
                AdvanceTo(at + 2);
                continue;
            }
            AdvanceTo(at + 1);
            return true;
        }
    }
    // The line feeds of the run are stops of their own, so that every other
    // step stays on one line.
    for (;;) {
        const qsizetype at = kv::FindAnyOf(m_data, m_length, m_position, close.unicode(), u'\n');
        if (at >= m_length) {
            AdvanceInLine(m_length);
            return false;
        }
        // AdvanceTo counts the line; the search then goes on from the next line's first character.
        if (m_data[at] == u'\n') {
            AdvanceTo(at + 1);
            continue;
        }
        if (at + 1 < m_length && m_data[at + 1] == close) {
            AdvanceInLine(at + 2);
            continue;
        }
        AdvanceInLine(at + 1);
        return true;
    }
}

// The character that ends the comment belongs to it. With crEnds, a CR followed by ordinary text
// ends the comment, while CR LF is taken in whole. Without an end the rest of the text is taken
// and the result is false, so the token is marked as not complete.
bool TTokenizer::SkipLineComment(QChar close, bool crEnds)
{
    for (;;) {
        const qsizetype at = crEnds ? kv::FindAnyOf(m_data, m_length, m_position, close.unicode(), u'\r')
                                    : kv::FindAnyOf(m_data, m_length, m_position, close.unicode());
        if (at >= m_length) {
            AdvanceTo(m_length);
            return false;
        }
        AdvanceTo(at + 1);
        // A CR followed by a LF leaves the end to the LF.
        if (m_data[at] == close || at + 1 >= m_length || m_data[at + 1] != u'\n')
            return true;
    }
}

// Called for each character of a token when m_useScanHook is set. Returning true means the
// character is dealt with and the usual rules are skipped for it; the hook may also change the
// kind, or set done to make this character the token's last.
bool TTokenizer::ScanHook(qsizetype, TTokenKind &, bool &)
{
    return false;
}

// Returning true means that the hook has set the token's flags itself, so FinishToken does no
// keyword, identifier or quote detection.
bool TTokenizer::FinishHook(qsizetype, TToken &)
{
    return false;
}

// Asked, with the hooks on, about a symbol that starts no listed operator. True ends the token at
// the current character, and an override may first advance over more characters to take them in.
bool TTokenizer::AcceptSymbol()
{
    return true;
}

[[gnu::aligned(64)]] const TToken &TTokenizer::ScanToken()
{
    // The start is recorded ahead of the blanks, which is what SavePosition needs.
    // m_token.Position further down is the start of the token proper.
    m_tokenStartColumn = m_column;
    m_tokenStartPosition = m_position;
    m_tokenStartLine = m_line;
    // The texts are set in place below, which reuses their buffers.
    m_token.Flags = TokenKindBit(tknWord);

    // Blanks ahead of the token.
    const qsizetype blanksFrom = m_position;
    {
        // As Advance() steps, on locals.
        qsizetype pos = m_position, line = m_line, column = m_column;
        while (pos < m_length && BlankChars.Contains(m_data[pos])) {
            const bool lineFeed = m_data[pos] == u'\n';
            // The line and column stay put when the last character of the text is passed, the same
            // rule that AdvanceTo follows.
            if (++pos < m_length) {
                if (lineFeed) {
                    column = 1;
                    ++line;
                } else {
                    ++column;
                }
            }
        }
        m_position = pos;
        m_line = line;
        m_column = column;
    }
    // A length of 0 empties the text when blanks are not kept, so those of an earlier token do not
    // linger.
    SetTokenText(m_token.Blanks, m_data + blanksFrom, KeepBlanks ? m_position - blanksFrom : 0,
                 m_length - blanksFrom);

    m_token.Column = m_column;
    m_token.Line = m_line;
    m_token.Position = m_position;

    // Negative means not asked yet. The code is fetched once for each object, so DialectCode must
    // not change its answer during the object's life.
    if (m_dialect < 0)
        m_dialect = DialectCode();
    const int dialect = m_dialect;

    // The two commonest tokens by a shorter road that ends where the
    // character loop below would: a word of ASCII letters and digits that a
    // blank or a symbol character follows, and a symbol character that
    // starts no quote, comment or operator.
    if (!m_useScanHook && m_position < m_length) {
        const qsizetype start = m_position;
        const char16_t c = m_data[start].unicode();
        if (IsAsciiAlnum(QChar(c))) {
            if (!IdentifierQuotes.MayOpenWith(QChar(c)) && !SymbolChars.Contains(QChar(c)) &&
                !SymbolChars.HasAsciiWordChar() && !BlankChars.HasAsciiWordChar() &&
                (dialect != 1 || !IdentifierQuotes.OpenChars().HasAsciiWordChar())) {
                // Starts behind the first character, which is known to be a letter or digit. The
                // conditions above rule out sets in which a character of the run could end the
                // word, so the run can go straight through.
                const qsizetype end = kv::AsciiWordEnd(m_data, m_length, start + 1);
                if (end < m_length) {
                    // A word that reaches the end of the text does not come here but goes to the
                    // general loop. So does one ending in e with a sign behind it, because telling
                    // 1E+5 from AGE+1 takes a look at the digits around it.
                    const QChar next = m_data[end];
                    // An exponent sign (1E+5) goes on in the word.
                    if ((SymbolChars.Contains(next) || BlankChars.Contains(next)) &&
                        !((next == u'+' || next == u'-') && (m_data[end - 1].unicode() | 0x20) == u'e')) {
                        // The run has no line feed, so the column moves by as much as the
                        // position.
                        m_column += end - start;
                        m_position = end;
                        FinishToken(start, tknWord, nullptr, true, true);
                        return m_token;
                    }
                    // N'text': the prefix and the string are one token.
                    const TIdentifierQuote *prefixed = nullptr;
                    if (next == u'\'' && dialect == 3 && end + 1 < m_length && !SymbolChars.Contains(next) &&
                        !BlankChars.Contains(next) &&
                        (prefixed = IdentifierQuotes.FindQuote(next)) != nullptr &&
                        prefixed->DoubledEscapes) {
                        // Steps over the prefix and the opening quote, and SkipQuotedRun then
                        // starts inside the string. For N'a' the start is 0, the position becomes
                        // 2, and the token ends at 4.
                        m_column += end + 1 - start;
                        m_position = end + 1;
                        const bool closed = SkipQuotedRun(prefixed->CloseChar);
                        FinishToken(start, tknQuoted, prefixed, closed);
                        return m_token;
                    }
                }
            }
        } else if (IdentifierQuotes.MayOpenWith(QChar(c))) {
            // A quoted token: past its opening character, the rest runs to
            // its closing one.
            const TIdentifierQuote *quote = IdentifierQuotes.FindQuote(QChar(c));
            // Strings in single quotes of dialects 1 and 2 are left to the general loop, because a
            // backslash can escape a quote there and SkipQuotedRun looks only for doubled ones.
            if (quote && quote->DoubledEscapes &&
                !(quote->OpenChar == quote->CloseChar && quote->CloseChar == u'\'' &&
                  (dialect == 1 || dialect == 2))) {
                Advance();
                // An opening quote that is the text's last character has nothing to run over and
                // makes a token that is not complete.
                const bool closed = !AtEnd() && SkipQuotedRun(quote->CloseChar);
                FinishToken(start, tknQuoted, quote, closed);
                return m_token;
            }
        } else if (c < 256 && SymbolChars.Contains(QChar(c)) && !IdentifierQuotes.MayOpenWith(QChar(c)) &&
                   !CommentStrings.MayStartWith(QChar(c)) && !Operators.MayStartWith(QChar(c))) {
            // For symbols that can only stand alone, such as a comma or a parenthesis. A minus
            // does not come here in the dialects below, since it can start a comment.
            Advance();
            FinishToken(start, tknOperator, nullptr, true);
            return m_token;
        }
    }

    const QStringView text(m_data, m_length);
    const QChar ch = CurrentChar();
    // From here on is the general scan, for what the shorter road above left over and for dialects
    // that use the hooks.
    const TIdentifierQuote *quote =
        AtEnd() || !IdentifierQuotes.MayOpenWith(ch) ? nullptr : IdentifierQuotes.FindQuote(ch);
    const TCommentString *comment = nullptr;
    const TOperator *op = nullptr;
    // Letters and digits are not looked up at all, so a comment or operator whose text starts with
    // one would not be found.
    if (!AtEnd() && !IsAsciiAlnum(ch)) {
        if (CommentStrings.MayStartWith(ch))
            comment = CommentStrings.FindCommentAt(text, m_position);
        if (Operators.MayStartWith(ch))
            op = Operators.FindOperatorAt(text, m_position);
    }

    TTokenKind kind;
    // The order of these tests decides between kinds: a quote wins over a comment and a comment
    // over an operator, so -- starts a comment even where the minus is an operator too.
    if (AtEnd())
        kind = tknEnd;
    else if (quote)
        kind = tknQuoted;
    else if (comment)
        kind = tknComment;
    else if (op)
        kind = tknOperator;
    else if (SymbolChars.Contains(ch))
        kind = tknOperator;
    else if (BlankChars.Contains(ch))
        kind = tknBlank;
    else
        kind = tknWord;

    const qsizetype start = m_position;
    bool done = false;
    if (kind == tknEnd || kind == tknBlank)
        done = true;
    else if (kind == tknOperator && !op)
        done = !m_useScanHook || AcceptSymbol();
    if (done)
        Advance();

    int nesting = 0;
    qsizetype lastMatchEnd = -1;
    // For a quote with two different characters, how many are open; for one that opens and closes
    // with the same character, how many of them have been seen.
    int depth = 0;
    // The end of the ASCII word characters that the token starts with, when
    // the word scan ran over them.
    qsizetype asciiRunEnd = -1;
    // Whether the text ending at the current character is `what`, starting after the last match.
    auto endsWith = [&](const QString &what) {
        const qsizetype from = m_position - what.size() + 1;
        return from > lastMatchEnd && TextAt(text, from, what);
    };

    while (!done && !AtEnd()) {
        // In this loop done means that the current character is the token's last one; the Advance
        // at the foot of the loop then steps past it.
        if (!(m_useScanHook && ScanHook(start, kind, done))) {
            const QChar cur = m_data[m_position];
            switch (kind) {
            case tknWord: {
                if (!m_useScanHook) {
                    // Run over the characters that can neither end the word nor
                    // start a quote, counting lines as Advance() does.
                    const TCharSet256 ends = SymbolChars | BlankChars;
                    // ASCII letters, digits and underscores first, eight at a
                    // time, when none of them ends a word or opens a quote.
                    if (cur != u'\'' && !ends.Intersects(AsciiWordChars()) &&
                        (dialect != 1 || !QuoteOpensWithWordChar())) {
                        // Stops on the last character of the run, not behind it, because the tests
                        // that follow look at the current character and the next one.
                        const qsizetype last = kv::AsciiWordEnd(m_data, m_length, m_position + 1) - 1;
                        if (m_position == start && AsciiWordChars().Contains(cur))
                            asciiRunEnd = last + 1;
                        if (last > m_position) {
                            // The run is on one line; the character it
                            // starts after may be a line feed of a word.
                            if (cur == u'\n') {
                                ++m_line;
                                // A line feed is left behind, so the count restarts with the
                                // character after it as column 1. From a line feed at 5 to a last
                                // character at 8 the column is 3.
                                m_column = last - m_position;
                            } else {
                                m_column += last - m_position;
                            }
                            m_position = last;
                        }
                    }
                    while (m_position + 1 < m_length) {
                        const QChar c = m_data[m_position], n = m_data[m_position + 1];
                        if (ends.Contains(n) || c == u'\'' || (dialect == 1 && IdentifierQuotes.FindQuote(n)))
                            break;
                        // As Advance() steps: a line feed that is no blank
                        // (a caller's sets) is a word character.
                        ++m_position;
                        if (c == u'\n') {
                            m_column = 1;
                            ++m_line;
                        } else {
                            ++m_column;
                        }
                    }
                }
                // Read again, as the runs above may have moved the position since the loop took
                // its own cur.
                const QChar cur = m_data[m_position];
                const QChar next = NextChar();
                if (SymbolChars.Contains(next) || BlankChars.Contains(next)) {
                    // A sign normally ends the word. In 1E+5 the e has a digit before it and the
                    // sign a digit after it, so the word goes on to the 5; AGE+1 ends after AGE.
                    const bool exponent = IsAsciiDigit(PrevChar()) && (cur == u'E' || cur == u'e') &&
                                          (next == u'+' || next == u'-') &&
                                          IsAsciiDigit(CharAt(m_position + 2));
                    if (!exponent)
                        done = true;
                }
                if ((dialect == 3 || dialect == 2) && cur == u'\'') {
                    // N'text' and E'text' are one string with their prefix
                    quote = IdentifierQuotes.FindQuote(u'\'');
                    if (quote) {
                        ++depth;
                        kind = tknQuoted;
                        // The character after the opening quote may be a blank or a symbol, as in
                        // N' x', and the test above then took the word for ended. This undoes it.
                        done = false;
                    }
                } else if (dialect == 1 && IdentifierQuotes.FindQuote(next)) {
                    // In dialect 1 a quote belongs to no word before it: the word ends here and
                    // the quoted text becomes the next token.
                    done = true;
                }
                break;
            }
            case tknOperator:
                if (op)
                    done = IsOperatorEnd(op->Text, start);
                else
                    done = true;
                break;
            case tknComment: {
                const qsizetype scanned = m_position - start;
                if (!m_useScanHook && scanned >= 2 && comment->CloseText.size() == 1 && !comment->Nested) {
                    // The rest of a line comment in one run.
                    done =
                        SkipLineComment(comment->CloseText[0], dialect == 3 && comment->CloseText == u"\n");
                    // The run has already left the position past its end, so the Advance at the
                    // foot of the loop must not be reached; it would swallow one more character.
                    continue;
                }
                if (comment->CloseText.size() < scanned && endsWith(comment->CloseText)) {
                    lastMatchEnd = m_position;
                    if (nesting > 0)
                        --nesting;
                    else
                        done = true;
                } else if (dialect == 3 && comment->CloseText == u"\n" && scanned >= 2 && cur == u'\r' &&
                           NextChar() != u'\n') {
                    // SQL Server ends a -- comment at a CR alone too, and runs
                    // what follows it.
                    done = true;
                } else if (comment->Nested && comment->OpenText.size() < scanned &&
                           endsWith(comment->OpenText)) {
                    lastMatchEnd = m_position;
                    ++nesting;
                }
                break;
            }
            case tknQuoted: {
                // A hook may turn a token into a quoted one with no entry in IdentifierQuotes. If
                // it then leaves a character to these rules, there is no closing character to look
                // for.
                if (!quote) {
                    done = true;
                    break;
                }
                // Inside a quote whose closing character ends it unless doubled
                // (past the opening bracket, or an odd number of quotes in),
                // the rest of the token runs to the next closing character.
                if (!m_useScanHook && quote->DoubledEscapes &&
                    (quote->OpenChar != quote->CloseChar
                         ? m_position > start
                         : depth % 2 == 1 &&
                               !(quote->CloseChar == u'\'' && (dialect == 1 || dialect == 2)))) {
                    done = SkipQuotedRun(quote->CloseChar);
                    continue;
                }
                if (quote->OpenChar != quote->CloseChar) {
                    if (quote->DoubledEscapes) {
                        // Bracket quoting as SQL Server reads it: no nesting, and a doubled
                        // closing bracket stands for itself ([a]]b] is the name a]b).
                        if (m_position == start)
                            depth = 1;
                        else if (cur == quote->CloseChar) {
                            if (NextChar() == quote->CloseChar)
                                Advance();
                            else
                                depth = 0;
                        }
                    } else {
                        // Without doubled escapes the two characters nest, and the token ends when
                        // as many have closed as have opened.
                        if (cur == quote->OpenChar)
                            ++depth;
                        else if (cur == quote->CloseChar)
                            --depth;
                    }
                    done = depth == 0;
                } else {
                    if (cur == quote->OpenChar) {
                        // Counts the quotes seen. In 'it''s' the third character of quoting
                        // follows the second at once, so the even count at 2 does not end the
                        // token; the count of 4 does.
                        ++depth;
                    } else if (cur == u'\\' && quote->CloseChar == u'\'' && (dialect == 1 || dialect == 2)) {
                        // In 'a\'b' the backslash takes the count from 1 to 0 and the escaped
                        // quote brings it back to 1, so only the last quote ends the token. A pair
                        // of backslashes is passed together, so that the second cannot escape a
                        // quote behind it.
                        const QChar next = NextChar();
                        if (next == u'\'')
                            --depth; // counted back up by the escaped quote
                        else if (next == u'\\')
                            Advance();
                    }
                    // An even count means that the string is closed for now; with doubled escapes,
                    // a quote right behind it opens it again. Otherwise the second quote is the
                    // end.
                    if (quote->DoubledEscapes)
                        done = depth % 2 == 0 && NextChar() != quote->CloseChar;
                    else
                        done = depth == 2;
                }
                break;
            }
            default:
                done = true;
                break;
            }
        }
        Advance();
    }

    // done becomes the token's Complete flag. The last argument is true only for a word made up
    // wholly of the fast run, which spares FinishToken the check by IsIdentifier.
    FinishToken(start, kind, quote, done, kind == tknWord && asciiRunEnd == std::min(m_position, m_length));
    return m_token;
}

[[gnu::aligned(64)]] void TTokenizer::FinishToken(qsizetype start, TTokenKind kind,
                                                  const TIdentifierQuote *quote, bool done, bool asciiWord)
{
    // The token is the text from start to the position, which the scan has left one past its last
    // character.
    const qsizetype end = std::min(m_position, m_length);
    SetTokenText(m_token.Text, m_data + start, end - start, m_length - start);
    m_token.Flags = TokenKindBit(kind);
    // The token's characters as the text holds them, so that the checks
    // below need not wait for the copy.
    const QStringView word(m_data + start, end - start);

    if (!(m_useScanHook && FinishHook(start, m_token))) {
        if (kind == tknWord) {
            // Keywords come before identifiers, and either flag replaces tknWord instead of
            // joining it. With DetectKeywords off, a keyword can thus come out as an identifier.
            if (DetectKeywords && IsKeyword(word))
                m_token.Flags = TokenKindBit(tknKeyword);
            else if (DetectIdentifiers && ((asciiWord && !word.isEmpty()) || IsIdentifier(word)))
                m_token.Flags = TokenKindBit(tknIdentifier);
        } else if (kind == tknOperator) {
            if (word.size() == 1 && DelimiterChars.Contains(word[0]))
                m_token.Flags |= TokenKindBit(tknDelimiter);
        } else if (kind == tknQuoted && quote) {
            // A quote's kinds are not exclusive: one added with both gives its tokens the
            // identifier and the string flag next to tknQuoted.
            if (quote->Kinds & TIdentifierQuote::qkIdentifier)
                m_token.Flags |= TokenKindBit(tknIdentifier);
            if (quote->Kinds & TIdentifierQuote::qkString)
                m_token.Flags |= TokenKindBit(tknString);
        }
    }
    // Flagged after the hook too, so a token with no text at the end of the input carries tknEnd
    // in every dialect.
    if (m_token.Text.isEmpty() && AtEnd())
        m_token.Flags |= TokenKindBit(tknEnd);
    m_token.Complete = done;
}

// ---------------------------------------------------------------------------
// Dialects

namespace
{
constexpr quint8 qI = TIdentifierQuote::qkIdentifier;
constexpr quint8 qS = TIdentifierQuote::qkString;

// Block comments nest, so an inner one has to be closed before the outer one ends. A line comment
// includes its line feed and does not nest.
void AddStandardComments(TCommentStrings &comments)
{
    comments.AddComment(QStringLiteral("/*"), QStringLiteral("*/"), true);
    comments.AddComment(QStringLiteral("--"), QStringLiteral("\n"), false);
}

// Keeps the order of the list, which matters because FindOperatorAt returns the first match.
void AddOperators(TOperators &ops, std::initializer_list<const char16_t *> list)
{
    for (const char16_t *op : list)
        ops.AddOperator(QString::fromUtf16(op));
}

// Leaves out #, $ and :, which the base set has, so these characters stay inside words: :id is
// then one word instead of a symbol and a word.
void SetExSymbolChars(TCharSet256 &symbols)
{
    symbols.Clear();
    symbols.AddChars("!%&()*+,-./;<=>[\\]|");
}
} // namespace

TMSSQLTokenizer::TMSSQLTokenizer()
{
    InitDialect();
}

void TMSSQLTokenizer::InitDialect()
{
    // Has to come first, as it resets the blanks, symbols and delimiters that this dialect uses
    // unchanged.
    TTokenizer::InitDialect();
    IdentifierQuotes.Clear();
    // The bracket pair is a quote here, and quotes are tested before symbols, so an opening
    // bracket starts an identifier although it is among the symbols too. Text in double quotes
    // counts as a string, not as an identifier.
    IdentifierQuotes.AddQuote(u'[', u']', true, qI);
    IdentifierQuotes.AddQuote(u'\'', u'\'', true, qS);
    IdentifierQuotes.AddQuote(u'"', u'"', true, qS);
    CommentStrings.Clear();
    AddStandardComments(CommentStrings);
    Operators.Clear();
    AddOperators(Operators, {u"<>", u"==", u"<=", u">=", u"!=", u"!<", u"!>", u"||"});
    // Shares the static list's data, which lets IsKeyword pick up the ready-made index. Editing
    // Keywords afterwards detaches it and costs a new index.
    Keywords = MSSQLKeywordList();
}

TMSSQLTokenizerEx::TMSSQLTokenizerEx()
{
    InitDialect();
}

void TMSSQLTokenizerEx::InitDialect()
{
    TMSSQLTokenizer::InitDialect();
    // Must follow the base setup, which fills SymbolChars with the wider set.
    SetExSymbolChars(SymbolChars);
}

TMySQLTokenizer::TMySQLTokenizer()
{
    InitDialect();
}

void TMySQLTokenizer::InitDialect()
{
    TTokenizer::InitDialect();
    IdentifierQuotes.Clear();
    IdentifierQuotes.AddQuote(u'`', u'`', true, qI);
    IdentifierQuotes.AddQuote(u'\'', u'\'', true, qS);
    IdentifierQuotes.AddQuote(u'"', u'"', true, qS);
    CommentStrings.Clear();
    AddStandardComments(CommentStrings);
    CommentStrings.AddComment(QStringLiteral("#"), QStringLiteral("\n"), false);
    Operators.Clear();
    // <=> has to stand before <=, or the shorter one would be found first and the operator split
    // in two. The last entry is two backslashes, not four.
    AddOperators(Operators, {u"<>", u"==", u"<=>", u"<=", u">=", u"!=", u"!<", u"!>", u"||", u"&&", u">>",
                             u"<<", u"\\\\"});
    // Left empty because this class overrides IsKeyword and looks words up in the shared MySQL
    // index.
    Keywords.clear();
}

// Does not consult Keywords at all, so a list loaded with LoadKeywords has no effect on which
// words count as keywords here.
bool TMySQLTokenizer::IsKeyword(QStringView word) const
{
    return MySQLKeywordIndex().Contains(word);
}

TMySQLTokenizerEx::TMySQLTokenizerEx()
{
    InitDialect();
}

void TMySQLTokenizerEx::InitDialect()
{
    TMySQLTokenizer::InitDialect();
    SymbolChars.Clear();
    // Unlike SetExSymbolChars this keeps #, $ and :. Without # among the symbols, a word would run
    // on into a # comment that follows it with no blank between.
    SymbolChars.AddChars("!#$%&()*+,-./:;<=>[\\]|");
}

namespace
{
// Serves three uses that have to agree: the set behind IsPgOperatorChar, part of SymbolChars, and
// the operators added one by one in InitDialect.
const char *const kPgOperatorChars = "!#%&*+-/<=>?@^`|~";

bool IsPgOperatorChar(QChar ch)
{
    static const TCharSet256 set(kPgOperatorChars);
    return set.Contains(ch);
}
} // namespace

TPgSQLTokenizer::TPgSQLTokenizer()
{
    // Turns on ScanHook, FinishHook and AcceptSymbol, and with that turns off the shorter roads in
    // ScanToken, which would pass the hooks by.
    m_useScanHook = true;
    InitDialect();
}

void TPgSQLTokenizer::InitDialect()
{
    TTokenizer::InitDialect();
    SymbolChars.Clear();
    SymbolChars.AddChars(kPgOperatorChars);
    // The dollar sign is no symbol here, so an opening tag such as $fn$ is first scanned as a
    // word, until ScanHook sees its second dollar sign.
    SymbolChars.AddChars("(),.:;[]");
    DelimiterChars.Clear();
    DelimiterChars.AddChars("(),.:;[]");
    IdentifierQuotes.Clear();
    // Text in double quotes gets both the identifier and the string flag.
    IdentifierQuotes.AddQuote(u'"', u'"', true, qI | qS);
    IdentifierQuotes.AddQuote(u'\'', u'\'', true, qS);
    CommentStrings.Clear();
    AddStandardComments(CommentStrings);
    Operators.Clear();
    // Each operator character is added as an operator of its own, so any of them starts one; how
    // far it reaches is up to IsOperatorEnd, which ignores the listed text.
    for (const char *c = kPgOperatorChars; *c; ++c)
        Operators.AddOperator(QString(QLatin1Char(*c)));
    Keywords = PgSQLKeywordList();
}

const TToken &TPgSQLTokenizer::ScanToken()
{
    // The dollar state belongs to one token. Left over from the last one, a tag would make
    // ScanHook treat the new token as the inside of a quoted body.
    DollarTag.clear();
    DollarClosed = false;
    return TTokenizer::ScanToken();
}

// Handles two things that the tables cannot express: dollar-quoted strings, and %type or %rowtype
// as one token. Everything else returns false and follows the usual rules.
bool TPgSQLTokenizer::ScanHook(qsizetype start, TTokenKind &kind, bool &done)
{
    const qsizetype pos = Position();
    const QChar cur = CurrentChar();
    if (!DollarTag.isEmpty()) {
        // Inside a dollar-quoted body only the closing tag counts. It may not
        // overlap the opening tag ($$$$ is an empty body).
        const qsizetype tagLength = DollarTag.size();
        const qsizetype from = pos - tagLength + 1;
        if (cur == u'$' && from >= start + tagLength &&
            QStringView(Text()).mid(from, tagLength) == QStringView(DollarTag)) {
            done = true;
            DollarClosed = true;
        }
        // Claims every character of the body, so quotes and comment marks in it have no meaning.
        // If no closing tag comes, the token runs to the end of the text with DollarClosed false.
        return true;
    }
    // The second dollar sign of a word that starts with one completes the tag. In $$a$$ the tag is
    // $$, found at 1, and the closing one ends at 4. A parameter such as $1 has no second sign and
    // remains a word.
    if (DollarQuoting && kind == tknWord && cur == u'$' && start < pos && CharAt(start) == u'$') {
        DollarTag = Text().mid(start, pos - start + 1);
        kind = tknQuoted;
        return true;
    }
    if (kind == tknOperator && cur == u'%' && pos + 2 < TextLength()) {
        // end is the index just behind the name: 5 for %TYPE at 0. The character there must be a
        // symbol or a blank, so %typed is not taken for %type.
        qsizetype end;
        if (QStringView(Text()).mid(pos + 1, 4).compare(u"type", Qt::CaseInsensitive) == 0)
            end = pos + 5;
        else if (QStringView(Text()).mid(pos + 1, 7).compare(u"rowtype", Qt::CaseInsensitive) == 0)
            end = pos + 8;
        else
            return false;
        const QChar after = CharAt(end);
        if (!SymbolChars.Contains(after) && !BlankChars.Contains(after))
            return false;
        // Stops on the last character of the name, since the scan loop itself advances once more
        // after the hook.
        while (Position() < end - 1)
            Advance();
        done = true;
        return true;
    }
    return false;
}

bool TPgSQLTokenizer::FinishHook(qsizetype, TToken &token)
{
    // A dollar-quoted token has no entry in IdentifierQuotes, so FinishToken could not flag it as
    // a string; that is done here. Other tokens take the usual way.
    if (token.Has(tknQuoted) && !DollarTag.isEmpty()) {
        token.Flags |= TokenKindBit(tknString);
        return true;
    }
    return false;
}

bool TPgSQLTokenizer::AcceptSymbol()
{
    // Takes a run of colons as one token, so that :: in x::int stays whole. It stops on the last
    // colon, which the scan then steps past. Only a single colon has the length of 1 that the
    // delimiter flag asks for.
    if (CurrentChar() == u':')
        while (NextChar() == u':')
            Advance();
    return true;
}

// Decides from the next two characters whether the operator ends at the current one. The listed
// operator text is of no use here, as it is one character long for each entry.
bool TPgSQLTokenizer::IsOperatorEnd(const QString &, qsizetype start)
{
    const qsizetype pos = Position();
    const QChar next = NextChar();
    const QChar after = CharAt(pos + 2);
    if (!IsPgOperatorChar(next))
        return true;
    // The start of a comment ends the operator, or the comment mark would be swallowed by it: in
    // +--x the plus stands alone.
    if ((next == u'/' && after == u'*') || (next == u'-' && after == u'-'))
        return true;
    // A sign as the last operator character joins only if one of the special characters came
    // before it. In =-1 none did, so = and - are two tokens, while @- in @-1 is a single operator.
    if ((next == u'+' || next == u'-') && !IsPgOperatorChar(after)) {
        static const TCharSet256 special("!#%&?@^~`|");
        bool hasSpecial = false;
        for (qsizetype i = start; i <= pos; ++i)
            if (special.Contains(CharAt(i)))
                hasSpecial = true;
        if (!hasSpecial)
            return true;
    }
    return false;
}

TIBTokenizer::TIBTokenizer()
{
    InitDialect();
}

void TIBTokenizer::InitDialect()
{
    TTokenizer::InitDialect();
    IdentifierQuotes.Clear();
    // As in the PostgreSQL dialect, text in double quotes is flagged as both an identifier and a
    // string, while text in single quotes is a string only.
    IdentifierQuotes.AddQuote(u'"', u'"', true, qI | qS);
    IdentifierQuotes.AddQuote(u'\'', u'\'', true, qS);
    CommentStrings.Clear();
    AddStandardComments(CommentStrings);
    Operators.Clear();
    AddOperators(Operators, {u"<>", u"==", u"<=", u">=", u"!=", u"!<", u"!>", u"||"});
    Keywords = IBKeywordList();
}

TIBTokenizerEx::TIBTokenizerEx()
{
    InitDialect();
}

void TIBTokenizerEx::InitDialect()
{
    TIBTokenizer::InitDialect();
    // Only the symbols differ from the base class, so #, $ and : become part of words.
    SetExSymbolChars(SymbolChars);
}

TDB2Tokenizer::TDB2Tokenizer()
{
    InitDialect();
}

void TDB2Tokenizer::InitDialect()
{
    TTokenizer::InitDialect();
    SymbolChars.Clear();
    // The base set's !, #, $, %, & and backslash are no symbols here, so they do not end a word.
    SymbolChars.AddChars("*+-/<=>|(),.:;[]");
    DelimiterChars.Clear();
    DelimiterChars.AddChars("(),.:;[]");
    IdentifierQuotes.Clear();
    // Double quotes mark identifiers only, without the string flag that some of the other dialects
    // add.
    IdentifierQuotes.AddQuote(u'"', u'"', true, qI);
    IdentifierQuotes.AddQuote(u'\'', u'\'', true, qS);
    CommentStrings.Clear();
    AddStandardComments(CommentStrings);
    CommentStrings.AddComment(QStringLiteral("--"), QStringLiteral("\r\n"), false);
    Operators.Clear();
    AddOperators(Operators, {u"*", u"+", u"-", u"/", u"<", u"=", u">", u"|", u"<>", u"<=", u">="});
    Keywords = DB2KeywordList();
}

TOraTokenizer::TOraTokenizer()
{
    InitDialect();
}

void TOraTokenizer::InitDialect()
{
    TTokenizer::InitDialect();
    // Names may hold # and $, as in v$session. As symbols they would split such a word, so they
    // are taken out; IsIdentChar is the counterpart that lets the whole word pass as an
    // identifier.
    SymbolChars.Remove(u'#');
    SymbolChars.Remove(u'$');
    IdentifierQuotes.Clear();
    IdentifierQuotes.AddQuote(u'"', u'"', true, qI);
    IdentifierQuotes.AddQuote(u'\'', u'\'', true, qS);
    CommentStrings.Clear();
    AddStandardComments(CommentStrings);
    Operators.Clear();
    AddOperators(Operators, {u"~", u"<>", u"==", u"<=", u">=", u"!=", u"!<", u"!>", u"||"});
    Keywords = OraKeywordList();
}

// Needed because the fast ASCII check knows only letters, digits and underscores; IsIdentifier
// asks this for the rest. It has to allow the same characters that InitDialect removes from the
// symbols.
bool TOraTokenizer::IsIdentChar(QChar ch) const
{
    return TTokenizer::IsIdentChar(ch) || ch == u'#' || ch == u'$';
}

TOraTokenizerEx::TOraTokenizerEx()
{
    InitDialect();
}

void TOraTokenizerEx::InitDialect()
{
    TOraTokenizer::InitDialect();
    // The base class has already taken # and $ out of the symbols, so the only change in effect is
    // the colon, which makes :id one word.
    SetExSymbolChars(SymbolChars);
}
