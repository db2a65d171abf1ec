-- SPDX-License-Identifier: BSD-3-Clause
-- Unregisters the Argon2id password functions.
DROP FUNCTION IF EXISTS argon2_password;
DROP FUNCTION IF EXISTS argon2_pverify;
