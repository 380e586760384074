/*
 * Gives the benchmark programs a reading of the process's peak resident memory and a block of
 * fixture text for table loads. The memory reading parses the status file that Linux keeps for the
 * running process and falls back to 0. The fixture text declares result sets with columns but no
 * rows, so the matching queries get a well-formed empty answer. The two helpers share no state and
 * can be called in any order.
 */
#pragma once

// Small helpers shared by the benchmark programs.

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench
{

// Peak resident memory of this process so far (VmHWM), in megabytes; 0 when
// /proc is not available.
inline double PeakMegabytes()
{
    // The kernel produces this file's contents on reading, so opening it anew at each call gives
    // the peak up to that moment.
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    double kb = 0;
    // atof skips the blanks after the label and stops at the unit, so "VmHWM:   204800 kB" gives
    // 204800. If the label is not found, kb keeps its 0.
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kb = std::atof(line + 6);
    std::fclose(f);
    // The kernel's figure is in units of 1024 bytes, so 204800 becomes 200.0 megabytes.
    return kb / 1024.0;
}

// Fixture rules answering the check-constraint, trigger and foreign-key
// queries of a table load with no rows: no table has any of them.
inline const char *NoTablePartsRules()
{
    // Four rules: check constraints, triggers, foreign keys and the column pairs of foreign keys.
    // The patterns are regular expressions fixed at the start of the query only, so whatever
    // follows the listed columns may vary. The doubled backslash puts a single one into the text,
    // which makes the dot literal. A change to the leading columns of one of these queries must be
    // repeated here, or its rule no longer matches.
    return "rule ^SELECT o\\.object_id AS id, o\\.name, o\\.definition AS text, o\\.is_disabled AS dsbl\n"
           "  result\n"
           "    source sys.check_constraints, sys.objects, sys.schemas, sys.extended_properties\n"
           "    column id int expr\n"
           "    column name sysname\n"
           "    column text nvarchar(max) expr\n"
           "    column dsbl bit expr\n"
           "    column is_not_trusted bit\n"
           "    column nrepl bit expr\n"
           "    column cmt nvarchar(4000) expr\n"
           "    column tblname sysname expr\n"
           "    column uname sysname expr\n"
           "end\n"
           "rule ^SELECT o\\.object_id AS id, o\\.name, o\\.type, o\\.is_disabled, "
           "o\\.is_not_for_replication, "
           "o\\.is_instead_of_trigger\n"
           "  result\n"
           "    source sys.triggers, sys.objects, sys.schemas, sys.trigger_events, sys.sql_modules, "
           "sys.database_principals, sys.assembly_modules, sys.assemblies, sys.extended_properties\n"
           "    column id int expr\n"
           "    column name sysname\n"
           "    column type char(2)\n"
           "    column is_disabled bit\n"
           "    column is_not_for_replication bit\n"
           "    column is_instead_of_trigger bit\n"
           "    column definition nvarchar(max)\n"
           "    column execute_as_principal_id int\n"
           "    column uses_ansi_nulls bit\n"
           "    column uses_quoted_identifier bit\n"
           "    column execas sysname expr\n"
           "    column ins bit expr\n"
           "    column upd bit expr\n"
           "    column dlt bit expr\n"
           "    column cmt nvarchar(4000) expr\n"
           "    column assembly sysname expr\n"
           "    column assembly_class sysname\n"
           "    column assembly_method sysname\n"
           "    column aexecasid int expr\n"
           "    column aexecas sysname expr\n"
           "    column is_encrypted int expr\n"
           "    column tblname sysname expr\n"
           "    column uname sysname expr\n"
           "end\n"
           "rule ^SELECT o\\.object_id AS id, o\\.name, rt\\.name as ftname\n"
           "  result\n"
           "    source sys.foreign_keys, sys.objects, sys.schemas, sys.extended_properties\n"
           "    column id int expr\n"
           "    column name sysname\n"
           "    column ftname sysname expr\n"
           "    column is_not_trusted bit\n"
           "    column delete_referential_action tinyint\n"
           "    column update_referential_action tinyint\n"
           "    column rtown sysname expr\n"
           "    column cmt nvarchar(4000) expr\n"
           "    column dsbl bit expr\n"
           "    column nrepl bit expr\n"
           "    column tblname sysname expr\n"
           "    column uname sysname expr\n"
           "end\n"
           "rule ^SELECT col\\.name AS col, fcol\\.name AS foreign_col\n"
           "  result\n"
           "    source sys.foreign_keys, sys.foreign_key_columns, sys.all_columns, sys.objects, sys.schemas\n"
           "    column col sysname expr\n"
           "    column foreign_col sysname expr\n"
           "    column name sysname\n"
           "    column tblname sysname expr\n"
           "    column schname sysname expr\n"
           "end\n";
}

} // namespace bench
