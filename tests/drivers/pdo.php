<?php
// SPDX-License-Identifier: BSD-3-Clause
// The cases of cases.tsv through PHP's PDO with native prepared statements
// (ATTR_EMULATE_PREPARES off), one line of answer per run as
// check_results.py reads them.
//   php pdo.php SOCKET DATABASE CASES
[, $socket, $database, $casesPath] = $argv;

function connect(string $socket, string $database): PDO {
    return new PDO("mysql:unix_socket=$socket;dbname=$database;charset=utf8mb4", 'root', '', [
        PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION,
        PDO::ATTR_EMULATE_PREPARES => false,
        PDO::ATTR_STRINGIFY_FETCHES => true,
    ]);
}

function bind_token(PDOStatement $statement, int $position, string $token): void {
    [$kind, $text] = array_pad(explode(':', $token, 2), 2, '');
    switch ($kind) {
        case 'n': $statement->bindValue($position, null, PDO::PARAM_NULL); break;
        case 'i': $statement->bindValue($position, (int) $text, PDO::PARAM_INT); break;
        case 'x': $statement->bindValue($position, hex2bin($text), PDO::PARAM_LOB); break;
        default: $statement->bindValue($position, $text, PDO::PARAM_STR);
    }
}

function answer(string $name, string $run, callable $execute): void {
    try {
        $value = $execute();
        echo $value === null ? "$name\t$run\tnull\n" : "$name\t$run\tvalue\t" . bin2hex((string) $value) . "\n";
    } catch (PDOException $e) {
        // errorInfo: SQLSTATE, the server's code, its message.
        $code = $e->errorInfo[1] ?? 0;
        $message = $e->errorInfo[2] ?? $e->getMessage();
        echo "$name\t$run\terror\t$code\t$message\n";
    }
}

$db = connect($socket, $database);
$statement = null;
$name = '';
$killing = false;
$run = 0;
foreach (file($casesPath, FILE_IGNORE_NEW_LINES) as $line) {
    if ($line === '' || $line[0] === '#') continue;
    $fields = explode("\t", $line);
    if ($fields[0] === 'statement' || $fields[0] === 'kill') {
        [, $name, $sql] = $fields;
        $killing = $fields[0] === 'kill';
        $run = 0;
        $statement = $db->prepare($sql);
        continue;
    }
    if ($fields[0] === 'sql') {
        $db->exec($fields[1]);
        continue;
    }
    $tokens = array_slice($fields, 2);
    $label = (string) $run++;
    $execute = function () use ($statement, $tokens) {
        foreach ($tokens as $i => $token) bind_token($statement, $i + 1, $token);
        $statement->execute();
        if ($statement->columnCount() === 0) return $statement->rowCount();
        // The first column of every row, joined by commas; an error in the
        // middle of the rows is the answer.
        $rows = $statement->fetchAll(PDO::FETCH_COLUMN, 0);
        $statement->closeCursor();
        if (count($rows) === 1) return $rows[0];
        return implode(',', array_map(fn ($v) => $v ?? 'NULL', $rows));
    };
    if (!$killing) {
        answer($name, $label, $execute);
        continue;
    }
    // KILL QUERY from a second connection once the process list shows
    // this one executing (up to 30 s): a child process that becomes a
    // shell running the mariadb client, so that it never runs PHP's
    // shutdown on the connection it shares. The id is an integer.
    $id = (int) $db->query('SELECT CONNECTION_ID()')->fetchColumn();
    $child = pcntl_fork();
    if ($child === 0) {
        $client = 'mariadb --no-defaults -S "$0" -u root -N';
        $script = "for i in \$(seq 3000); do\n"
            . "  [ \"\$($client -e \"SELECT COMMAND FROM information_schema.PROCESSLIST WHERE ID = $id\")\" = Execute ] && break\n"
            . "  sleep 0.01\n"
            . "done\n"
            . "exec $client -e 'KILL QUERY $id'\n";
        pcntl_exec('/bin/sh', ['-c', $script, $socket]);
        exit(1);
    }
    answer($name, $label, $execute);
    pcntl_waitpid($child, $status);
    answer($name, 'after', fn () => $db->query('SELECT 1')->fetchColumn());
}
