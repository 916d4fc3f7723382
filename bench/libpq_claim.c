/* The floor of a claim in a PostgreSQL table: a client on libpq alone that
 * connects and runs the program's INSERT, nothing else.
 *   libpq_claim CONNINFO KEY NAME
 * Prints "ok" and exits 0, or the server's message and exits 1. */
#include <libpq-fe.h>
#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 4) {
        fputs("usage: libpq_claim CONNINFO KEY NAME\n", stderr);
        return 2;
    }
    PGconn* connection = PQconnectdb(argv[1]);
    if (PQstatus(connection) != CONNECTION_OK) {
        printf("error: %s", PQerrorMessage(connection));
        PQfinish(connection);
        return 1;
    }
    const char* values[4] = {argv[2], argv[3], argv[3], "2026-01-01T00:00:00Z"};
    PGresult* result = PQexecParams(connection,
                                    "INSERT INTO vorlane_names (machine_key, name, folded_name, "
                                    "assigned_at) VALUES ($1, $2, $3, $4)",
                                    4, NULL, values, NULL, NULL, 0);
    const int ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    if (ok) {
        puts("ok");
    } else {
        printf("error: %s", PQresultErrorMessage(result));
    }
    PQclear(result);
    PQfinish(connection);
    return ok ? 0 : 1;
}
