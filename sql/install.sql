-- SPDX-License-Identifier: BSD-3-Clause
-- Registers the Argon2id password functions. The module must be in the
-- server's plugin directory (see SHOW VARIABLES LIKE 'plugin_dir').
CREATE FUNCTION IF NOT EXISTS argon2_password RETURNS STRING SONAME 'argon2id_udf.so';
CREATE FUNCTION IF NOT EXISTS argon2_pverify RETURNS INTEGER SONAME 'argon2id_udf.so';
