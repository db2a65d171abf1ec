// SPDX-License-Identifier: BSD-3-Clause
/* The cases of cases.tsv through the C API's prepared statements
 * (mysql_stmt_prepare, mysql_stmt_bind_param, mysql_stmt_execute), one
 * line of answer per run as check_results.py reads them.
 *   c_api SOCKET DATABASE CASES */
#include <mysql.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// Replays a tab-separated case file against a server and prints one tab-separated line per answer.
// A "statement" or "kill" line prepares a statement that stays current; each later line that is
// not "sql" supplies parameter tokens for one run of it. Runs after a "kill" line are interrupted
// by a second thread on its own connection, and a follow-up query then tests the first connection.
// Values are printed in hex, so tabs or newlines in them cannot break the columns.
enum { max_params = 8, max_line = 4096, answer_size = 1024 };

// Both are set in main before the first connection and not changed later, so the killer thread can
// read them without a lock.
static const char *socket_path;
static const char *database;

static MYSQL *connect_to_server(void) {
  MYSQL *connection = mysql_init(NULL);
  // Options take effect at connect time, so the character set has to be chosen before
  // mysql_real_connect.
  mysql_options(connection, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (!mysql_real_connect(connection, NULL, "root", NULL, database, 0,
                          socket_path, 0)) {
    fprintf(stderr, "connect: %s\n", mysql_error(connection));
    exit(1);
  }
  return connection;
}

static void print_hex(const char *bytes, unsigned long length) {
  for (unsigned long i = 0; i < length; ++i)
    printf("%02x", (unsigned char)bytes[i]);
}

/* One parameter token: s:TEXT, x:HEX, i:INTEGER or n. */
struct param {
  // Tokens are cut from a line of at most max_line bytes, so their text or decoded bytes fit.
  char bytes[max_line];
  unsigned long length;
  long long integer;
  char is_null;
};

// The bind keeps pointers into *param, not copies, so the param must stay alive and unchanged
// until the statement has been executed.
static void bind_token(const char *token, struct param *param, MYSQL_BIND *bind) {
  memset(bind, 0, sizeof *bind);
  param->is_null = 0;
  if (token[0] == 'n') {
    bind->buffer_type = MYSQL_TYPE_NULL;
    param->is_null = 1;
    bind->is_null = &param->is_null;
  } else if (token[0] == 'i') {
    param->integer = strtoll(token + 2, NULL, 10);
    bind->buffer_type = MYSQL_TYPE_LONGLONG;
    bind->buffer = &param->integer;
  } else if (token[0] == 'x') {
    // Two digits make one byte: x:00ff has length 2 and x: has length 0. The explicit length lets
    // zero bytes through.
    param->length = strlen(token + 2) / 2;
    for (unsigned long i = 0; i < param->length; ++i) {
      unsigned byte;
      sscanf(token + 2 + 2 * i, "%2x", &byte);
      param->bytes[i] = (char)byte;
    }
    bind->buffer_type = MYSQL_TYPE_BLOB;
    bind->buffer = param->bytes;
    bind->length = &param->length;
  } else {
    param->length = strlen(token + 2);
    memcpy(param->bytes, token + 2, param->length);
    bind->buffer_type = MYSQL_TYPE_STRING;
    bind->buffer = param->bytes;
    bind->length = &param->length;
  }
}

// The error is read from the statement itself, so this must run before the statement is closed.
static void print_error(const char *name, const char *run, MYSQL_STMT *stmt) {
  printf("%s\t%s\terror\t%u\t%s\n", name, run, mysql_stmt_errno(stmt),
         mysql_stmt_error(stmt));
}

/* An error that ends the rows reaches the statement's connection. */
static void print_fetch_error(const char *name, const char *run,
                              MYSQL_STMT *stmt, MYSQL *connection) {
  if (mysql_stmt_errno(stmt) != 0) {
    print_error(name, run, stmt);
    return;
  }
  printf("%s\t%s\terror\t%u\t%s\n", name, run, mysql_errno(connection),
         mysql_error(connection));
}

/* Executes the prepared statement with the tokens and prints its answer:
 * the first column of every row, joined by commas, or the affected rows.
 * An error in the middle of the rows is the answer. */
static void run(MYSQL *connection, MYSQL_STMT *stmt, const char *name, const char *run_label,
                char **tokens, int count) {
  // Static because eight params of over 4 KB each are large for the stack; the main thread alone
  // calls run, so sharing them between runs is fine.
  static struct param params[max_params];
  MYSQL_BIND binds[max_params];
  for (int i = 0; i < count; ++i) bind_token(tokens[i], &params[i], &binds[i]);
  if (mysql_stmt_bind_param(stmt, binds) || mysql_stmt_execute(stmt)) {
    print_error(name, run_label, stmt);
    return;
  }
  MYSQL_RES *metadata = mysql_stmt_result_metadata(stmt);
  // No metadata means the statement returns no rows, as with an INSERT. The affected count is
  // printed as text in hex, so 1 appears as 31.
  if (metadata == NULL) {
    char text[32];
    int length = snprintf(text, sizeof text, "%llu",
                          (unsigned long long)mysql_stmt_affected_rows(stmt));
    printf("%s\t%s\tvalue\t", name, run_label);
    print_hex(text, (unsigned long)length);
    printf("\n");
    return;
  }
  mysql_free_result(metadata);
  /* Every column is bound; the answer is the first. */
  unsigned columns = mysql_stmt_field_count(stmt);
  if (columns > max_params) columns = max_params;
  static char answers[max_params][answer_size];
  static unsigned long lengths[max_params];
  static my_bool nulls[max_params];
  MYSQL_BIND results[max_params];
  memset(results, 0, sizeof results);
  for (unsigned i = 0; i < columns; ++i) {
    results[i].buffer_type = MYSQL_TYPE_STRING;
    results[i].buffer = answers[i];
    results[i].buffer_length = answer_size;
    results[i].length = &lengths[i];
    results[i].is_null = &nulls[i];
  }
  const char *answer = answers[0];
  const unsigned long *length_of_answer = &lengths[0];
  const my_bool *answer_is_null = &nulls[0];
  mysql_stmt_bind_result(stmt, results);
  static char rows[max_line];
  size_t used = 0;
  int status, rows_read = 0, only_null = 0;
  // A truncated fetch still delivers a row; the loop ends on an error (1) or at the end of the
  // rows.
  while ((status = mysql_stmt_fetch(stmt)) == 0 || status == MYSQL_DATA_TRUNCATED) {
    my_bool is_null = *answer_is_null;
    const char *text = is_null ? "NULL" : answer;
    size_t text_length = is_null ? 4 : *length_of_answer;
    // Rows holding 1, NULL and 0 become "1,NULL,0". Once the buffer is full, neither commas nor
    // text are added.
    if (rows_read > 0 && used < sizeof rows) rows[used++] = ',';
    if (text_length > sizeof rows - used) text_length = sizeof rows - used;
    memcpy(rows + used, text, text_length);
    used += text_length;
    // Stays set only when the first row is NULL and no second follows, which keeps a lone NULL
    // (printed as null) apart from the string "NULL" (printed as 4e554c4c).
    only_null = rows_read == 0 && is_null;
    ++rows_read;
  }
  // An error after some rows discards what was collected. A result without rows also takes this
  // branch and prints whatever error number the handles hold, 0 if none.
  if (status == 1 || rows_read == 0) {
    print_fetch_error(name, run_label, stmt, connection);
  } else if (rows_read == 1 && only_null) {
    printf("%s\t%s\tnull\n", name, run_label);
  } else {
    printf("%s\t%s\tvalue\t", name, run_label);
    print_hex(rows, (unsigned long)used);
    printf("\n");
  }
  // Releases the result so that the connection can take its next command.
  mysql_stmt_free_result(stmt);
}

/* True once the process list shows connection `id` executing a prepared
   statement. */
static int executing(MYSQL *killer, unsigned long id) {
  char statement[128];
  snprintf(statement, sizeof statement,
           "SELECT 1 FROM information_schema.PROCESSLIST WHERE ID = %lu AND COMMAND = 'Execute'",
           id);
  // A failed query counts as not executing, so the caller simply polls again.
  if (mysql_query(killer, statement)) return 0;
  MYSQL_RES *rows = mysql_store_result(killer);
  int found = rows != NULL && mysql_num_rows(rows) == 1;
  mysql_free_result(rows);
  return found;
}

/* KILL QUERY of the given connection, from a connection of its own, once
   it executes (up to 30 s). */
static void *kill_when_executing(void *id) {
  // Points at a local of main, which joins this thread before that variable goes out of scope.
  const unsigned long target = *(unsigned long *)id;
  MYSQL *killer = connect_to_server();
  // When the tries run out the KILL is sent all the same.
  for (int tries = 0; tries < 3000 && !executing(killer, target); ++tries) usleep(10 * 1000);
  char statement[64];
  snprintf(statement, sizeof statement, "KILL QUERY %lu", target);
  if (mysql_query(killer, statement)) fprintf(stderr, "kill: %s\n", mysql_error(killer));
  mysql_close(killer);
  return NULL;
}

/* The connection's id as the server knows it. */
static unsigned long connection_id(MYSQL *connection) {
  // Stays 0 when the id cannot be read.
  unsigned long id = 0;
  if (mysql_query(connection, "SELECT CONNECTION_ID()") == 0) {
    MYSQL_RES *rows = mysql_store_result(connection);
    MYSQL_ROW row = rows != NULL ? mysql_fetch_row(rows) : NULL;
    if (row != NULL && row[0] != NULL) id = strtoul(row[0], NULL, 10);
    mysql_free_result(rows);
  }
  return id;
}

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: c_api SOCKET DATABASE CASES\n");
    return 2;
  }
  socket_path = argv[1];
  database = argv[2];
  FILE *cases = fopen(argv[3], "r");
  if (cases == NULL) {
    perror(argv[3]);
    return 2;
  }
  MYSQL *connection = connect_to_server();
  // NULL while no statement is usable, before the first one or after a failed prepare; parameter
  // lines are then skipped.
  MYSQL_STMT *stmt = NULL;
  char name[max_line] = "";
  int killing = 0, run_index = 0;
  static char line[max_line];
  while (fgets(line, sizeof line, cases)) {
    line[strcspn(line, "\n")] = '\0';
    if (line[0] == '#' || line[0] == '\0') continue;
    char *fields[max_params + 3];
    int count = 0;
    for (char *field = strtok(line, "\t"); field && count < max_params + 3;
         field = strtok(NULL, "\t"))
      fields[count++] = field;
    if (strcmp(fields[0], "statement") == 0 || strcmp(fields[0], "kill") == 0) {
      if (stmt) mysql_stmt_close(stmt);
      // Copied because the fields point into line, which the next fgets overwrites, while the name
      // is needed for every run of the statement.
      snprintf(name, sizeof name, "%s", fields[1]);
      killing = strcmp(fields[0], "kill") == 0;
      run_index = 0;
      stmt = mysql_stmt_init(connection);
      // A failed prepare is itself an answer, printed with "prepare" in place of the run number.
      if (mysql_stmt_prepare(stmt, fields[2], strlen(fields[2]))) {
        print_error(name, "prepare", stmt);
        mysql_stmt_close(stmt);
        stmt = NULL;
      }
      continue;
    }
    if (strcmp(fields[0], "sql") == 0) {
      if (mysql_query(connection, fields[1]))
        fprintf(stderr, "%s: %s\n", fields[1], mysql_error(connection));
      continue;
    }
    if (stmt == NULL) continue;
    char label[16];
    snprintf(label, sizeof label, "%d", run_index++);
    /* strtok skips empty fields, so an empty binary value is written x:. */
    if (!killing) {
      // The first two fields are not parameters: a line of four fields binds two tokens.
      run(connection, stmt, name, label, fields + 2, count - 2);
      continue;
    }
    // Fetched before the thread starts, because this connection is busy once run begins.
    unsigned long id = connection_id(connection);
    pthread_t killer;
    pthread_create(&killer, NULL, kill_when_executing, &id);
    run(connection, stmt, name, label, fields + 2, count - 2);
    // Waiting here ensures the KILL has been sent before the connection is used again.
    pthread_join(killer, NULL);
    // KILL QUERY ends the statement but keeps the connection, so this query should still be
    // answered, with 31 as the hex of "1".
    if (mysql_query(connection, "SELECT 1") == 0) {
      MYSQL_RES *rows = mysql_store_result(connection);
      MYSQL_ROW row = mysql_fetch_row(rows);
      printf("%s\tafter\tvalue\t", name);
      print_hex(row[0], strlen(row[0]));
      printf("\n");
      mysql_free_result(rows);
    } else {
      printf("%s\tafter\terror\t%u\t%s\n", name, mysql_errno(connection),
             mysql_error(connection));
    }
  }
  if (stmt) mysql_stmt_close(stmt);
  mysql_close(connection);
  fclose(cases);
  return 0;
}
