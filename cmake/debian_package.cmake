# `cpack -G DEB` in the build directory makes one .deb: the module in the
# server's plugin directory, the install and uninstall SQL scripts in
# /usr/share/<package>/. Library dependencies come from dpkg-shlibdeps;
# the server dependency is the MariaDB series whose headers we built with.

file(STRINGS "${MARIADB_SERVER_INCLUDE_DIR}/mysql_version.h" server_version_line
  REGEX "^#define MYSQL_SERVER_VERSION")
string(REGEX MATCH "([0-9]+)\\.([0-9]+)" server_series "${server_version_line}")
set(server_major ${CMAKE_MATCH_1})
set(server_minor ${CMAKE_MATCH_2})
math(EXPR server_next_minor "${server_minor} + 1")

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "${ARGON2ID_UDF_PACKAGE_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "argon2id_udf maintainers <root@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Argon2id password hashing functions for the MariaDB server")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "argon2_password() hashes passwords with Argon2id into the standard
 $argon2id$ string; argon2_pverify() checks a password against such a string.
 Register the functions with /usr/share/${ARGON2ID_UDF_PACKAGE_NAME}/install.sql.")
set(CPACK_DEBIAN_PACKAGE_SECTION "database")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "mariadb-server-core (>= 1:${server_major}.${server_minor}), mariadb-server-core (<< 1:${server_major}.${server_next_minor})")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
# The module goes into the package without debug sections, whatever the
# build type.
set(CPACK_STRIP_FILES ON)
# Only the module and the SQL scripts go into the package.
set(CPACK_COMPONENTS_ALL Unspecified)
include(CPack)
