#pragma once
// Counts the SQL statements the album module prepares. Every statement passes through
// these definitions: a benchmark that includes this header (in one file) and exports its
// names lets the module's calls bind to them before the library's own.

#include <atomic>
#include <dlfcn.h>
#include <sqlite3.h>

namespace {
std::atomic<long> preparedStatements{0};
}

extern "C" int sqlite3_prepare_v2(sqlite3* Db, const char* Sql, int Bytes, sqlite3_stmt** Stmt, const char** Tail)
{
    using TFunction = int (*)(sqlite3*, const char*, int, sqlite3_stmt**, const char**);
    static const auto next = reinterpret_cast<TFunction>(dlsym(RTLD_NEXT, "sqlite3_prepare_v2"));
    ++preparedStatements;
    return next(Db, Sql, Bytes, Stmt, Tail);
}

extern "C" int sqlite3_prepare16_v2(sqlite3* Db, const void* Sql, int Bytes, sqlite3_stmt** Stmt, const void** Tail)
{
    using TFunction = int (*)(sqlite3*, const void*, int, sqlite3_stmt**, const void**);
    static const auto next = reinterpret_cast<TFunction>(dlsym(RTLD_NEXT, "sqlite3_prepare16_v2"));
    ++preparedStatements;
    return next(Db, Sql, Bytes, Stmt, Tail);
}

