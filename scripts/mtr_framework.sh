# Where mysql-test-run.pl is, for the runners of the server suites (sourced):
# $MTR_DIR when set, else where Debian 12 (MariaDB 10.11) or Debian 13
# (MariaDB 11.8) keeps it.
#   mtr_dir=$(mtr_framework_dir)
mtr_framework_dir() {
  if [ -n "${MTR_DIR:-}" ]; then
    echo "$MTR_DIR"
    return
  fi
  for candidate in /usr/share/mysql/mysql-test /usr/share/mariadb/mariadb-test; do
    if [ -f "$candidate/mysql-test-run.pl" ]; then
      echo "$candidate"
      return
    fi
  done
  echo /usr/share/mysql/mysql-test
}
