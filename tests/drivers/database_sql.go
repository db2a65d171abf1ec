// SPDX-License-Identifier: BSD-3-Clause
// The cases of cases.tsv through Go's database/sql with go-sql-driver/mysql
// (server-side prepared statements, the driver's default), one line of
// answer per run as check_results.py reads them. All runs use one
// connection of the pool, so that KILL QUERY can name it.
//
//	database_sql SOCKET DATABASE CASES
package main

import (
	"bufio"
	"context"
	"database/sql"
	"encoding/hex"
	"errors"
	"fmt"
	"os"
	"strconv"
	"strings"
	"time"

	"github.com/go-sql-driver/mysql"
)

func parameter(token string) interface{} {
	text := ""
	if len(token) > 2 {
		text = token[2:]
	}
	switch token[0] {
	case 'n':
		return nil
	case 'i':
		value, _ := strconv.ParseInt(text, 10, 64)
		return value
	case 'x':
		value, _ := hex.DecodeString(text)
		return value
	}
	return text
}

func report(name, run string, value *string, err error) {
	var serverError *mysql.MySQLError
	switch {
	case errors.As(err, &serverError):
		fmt.Printf("%s\t%s\terror\t%d\t%s\n", name, run, serverError.Number, serverError.Message)
	case err != nil:
		fmt.Printf("%s\t%s\terror\t0\t%s\n", name, run, err)
	case value == nil:
		fmt.Printf("%s\t%s\tnull\n", name, run)
	default:
		fmt.Printf("%s\t%s\tvalue\t%s\n", name, run, hex.EncodeToString([]byte(*value)))
	}
}

// Executes the statement once: the first column of every row, joined by
// commas, or the affected rows of a statement without rows. An error in the
// middle of the rows is the answer.
func execute(ctx context.Context, statement *sql.Stmt, returnsRows bool, parameters []interface{}) (*string, error) {
	if !returnsRows {
		result, err := statement.ExecContext(ctx, parameters...)
		if err != nil {
			return nil, err
		}
		affected, err := result.RowsAffected()
		text := strconv.FormatInt(affected, 10)
		return &text, err
	}
	rows, err := statement.QueryContext(ctx, parameters...)
	if err != nil {
		return nil, err
	}
	defer rows.Close()
	columns, err := rows.Columns()
	if err != nil {
		return nil, err
	}
	var values []sql.NullString
	for rows.Next() {
		var value sql.NullString
		targets := []interface{}{&value}
		for i := 1; i < len(columns); i++ {
			targets = append(targets, new(sql.RawBytes))
		}
		if err := rows.Scan(targets...); err != nil {
			return nil, err
		}
		values = append(values, value)
	}
	if err := rows.Err(); err != nil {
		return nil, err
	}
	if len(values) == 0 {
		return nil, sql.ErrNoRows
	}
	if len(values) == 1 && !values[0].Valid {
		return nil, nil
	}
	texts := make([]string, len(values))
	for i, value := range values {
		texts[i] = value.String
		if !value.Valid {
			texts[i] = "NULL"
		}
	}
	text := strings.Join(texts, ",")
	return &text, nil
}

func main() {
	socket, database, casesPath := os.Args[1], os.Args[2], os.Args[3]
	dsn := fmt.Sprintf("root@unix(%s)/%s?charset=utf8mb4", socket, database)
	db, err := sql.Open("mysql", dsn)
	if err != nil {
		panic(err)
	}
	ctx := context.Background()
	conn, err := db.Conn(ctx)
	if err != nil {
		panic(err)
	}
	file, err := os.Open(casesPath)
	if err != nil {
		panic(err)
	}
	scanner := bufio.NewScanner(file)
	scanner.Buffer(make([]byte, 1<<16), 1<<20)
	var statement *sql.Stmt
	name, killing, returnsRows, run := "", false, false, 0
	for scanner.Scan() {
		line := scanner.Text()
		if line == "" || strings.HasPrefix(line, "#") {
			continue
		}
		fields := strings.Split(line, "\t")
		if fields[0] == "statement" || fields[0] == "kill" {
			if statement != nil {
				statement.Close()
			}
			name, killing, run = fields[1], fields[0] == "kill", 0
			returnsRows = strings.HasPrefix(fields[2], "SELECT")
			if statement, err = conn.PrepareContext(ctx, fields[2]); err != nil {
				report(name, "prepare", nil, err)
				statement = nil
			}
			continue
		}
		if fields[0] == "sql" {
			if _, err := conn.ExecContext(ctx, fields[1]); err != nil {
				panic(err)
			}
			continue
		}
		if statement == nil {
			continue
		}
		var parameters []interface{}
		for _, token := range fields[2:] {
			parameters = append(parameters, parameter(token))
		}
		label := strconv.Itoa(run)
		run++
		if !killing {
			value, err := execute(ctx, statement, returnsRows, parameters)
			report(name, label, value, err)
			continue
		}
		var id int64
		if err := conn.QueryRowContext(ctx, "SELECT CONNECTION_ID()").Scan(&id); err != nil {
			panic(err)
		}
		done := make(chan struct{})
		// The kill waits until the process list shows the connection
		// executing (up to 30 s).
		go func() {
			killer, err := sql.Open("mysql", dsn)
			if err == nil {
				for tries := 0; tries < 3000; tries++ {
					var one int
					if killer.QueryRow("SELECT 1 FROM information_schema.PROCESSLIST WHERE ID = ? AND COMMAND = 'Execute'",
						id).Scan(&one) == nil {
						break
					}
					time.Sleep(10 * time.Millisecond)
				}
				_, err = killer.Exec(fmt.Sprintf("KILL QUERY %d", id))
				killer.Close()
			}
			if err != nil {
				fmt.Fprintln(os.Stderr, "kill:", err)
			}
			close(done)
		}()
		value, err := execute(ctx, statement, returnsRows, parameters)
		report(name, label, value, err)
		<-done
		var one string
		err = conn.QueryRowContext(ctx, "SELECT 1").Scan(&one)
		report(name, "after", &one, err)
	}
	if statement != nil {
		statement.Close()
	}
	conn.Close()
	db.Close()
}
