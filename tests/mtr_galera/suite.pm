# SPDX-License-Identifier: BSD-3-Clause
# Three-node Galera tests of the module. The shipped galera_3nodes suite
# does the checks (wsrep compiled in, a provider library found, the SST
# scripts on PATH) and brings its list of log lines that state transfers
# and node restarts are expected to write; its object runs this suite.
my $shipped = do "$::glob_mysql_test_dir/suite/galera_3nodes/suite.pm";
die $@ if $@;
$shipped;
