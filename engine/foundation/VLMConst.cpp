#include "engine/foundation/VLMConst.h"

#include <array>
#include <cstdint>

namespace vlm {

const std::string_view ReservedWords[ReservedWordCount] = {
    "ABSOLUTE", "ACTION", "ADD", "ALL", "ALLOCATE", "ALTER", "AND", "ANY", "ARE", "AS", "ASC", "ASSERTION",
    "AT", "AUTHORIZATION", "AVG", "BEGIN", "BETWEEN", "BIT", "BIT_LENGTH", "BOTH", "BY", "CASCADE",
    "CASCADED", "CASE", "CAST", "CATALOG", "CHAR", "CHARACTER", "CHAR_LENGTH", "CHARACTER_LENGTH", "CHECK",
    "CLOSE", "COALESCE", "COLLATE", "COLLATION", "COLUMN", "COMMIT", "CONNECT", "CONNECTION", "CONSTRAINT",
    "CONSTRAINTS", "CONTINUE", "CONVERT", "CORRESPONDING", "COUNT", "CREATE", "CROSS", "CURRENT",
    "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_USER", "CURSOR", "DATE", "DAY",
    "DEALLOCATE", "DEC", "DECIMAL", "DECLARE", "DEFAULT", "DEFERRABLE", "DEFERRED", "DELETE", "DESC",
    "DESCRIBE", "DESCRIPTOR", "DIAGNOSTICS", "DISCONNECT", "DISTINCT", "DOMAIN", "DOUBLE", "DROP", "ELSE",
    "END", "END-EXEC", "ESCAPE", "EXCEPT", "EXCEPTION", "EXEC", "EXECUTE", "EXISTS", "EXTERNAL", "EXTRACT",
    "FALSE", "FETCH", "FIRST", "FLOAT", "FOR", "FOREIGN", "FOUND", "FROM", "FULL", "GET", "GLOBAL", "GO",
    "GOTO", "GRANT", "GROUP", "HAVING", "HOUR", "IDENTITY", "IMMEDIATE", "IN", "INDICATOR", "INITIALLY",
    "INNER", "INPUT", "INSENSITIVE", "INSERT", "INT", "INTEGER", "INTERSECT", "INTERVAL", "INTO", "IS",
    "ISOLATION", "JOIN", "KEY", "LANGUAGE", "LAST", "LEADING", "LEFT", "LEVEL", "LIKE", "LOCAL", "LOWER",
    "MATCH", "MAX", "MEMORY", "MIN", "MINUS", "MINUTE", "MODULE", "MONTH", "NAMES", "NATIONAL", "NATURAL",
    "NCHAR", "NEXT", "NO", "NOT", "NULL", "NULLIF", "NUMERIC", "OCTET_LENGTH", "OF", "ON", "ONLY", "OPEN",
    "OPTION", "OR", "ORDER", "OUTER", "OUTPUT", "OVERLAPS", "PAD", "PARTIAL", "POSITION", "PRECISION",
    "PREPARE", "PRESERVE", "PRIMARY", "PRIOR", "PRIVILEGES", "PROCEDURE", "PUBLIC", "READ", "REAL",
    "REFERENCES", "RELATIVE", "RESTRICT", "REVOKE", "RIGHT", "ROLLBACK", "ROWS", "SCHEMA", "SCROLL", "SECOND",
    "SECTION", "SELECT", "SESSION", "SESSION_USER", "SET", "SIZE", "SMALLINT", "SOME", "SPACE", "SQL",
    "SQLCODE", "SQLERROR", "SQLSTATE", "SUBSTRING", "SUM", "SYSTEM_USER", "TABLE", "TEMPORARY", "THEN",
    "TIME", "TIMESTAMP", "TIMEZONE_HOUR", "TIMEZONE_MINUTE", "TO", "TOP", "TRAILING", "TRANSACTION",
    "TRANSLATE", "TRANSLATION", "TRIM", "TRUE", "UNION", "UNIQUE", "UNKNOWN", "UPDATE", "UPPER", "USAGE",
    "USER", "USING", "VALUE", "VALUES", "VARCHAR", "VARYING", "VIEW", "WHEN", "WHENEVER", "WHERE", "WITH",
    "WORK", "WRITE", "YEAR", "ZONE", "PASSWORD", "BLOBBLOCKSIZE", "BLOBCOMPRESSIONMODE",
    "BLOBCOMPRESSIONALGORITHM", "LASTAUTOINC", "MODIFY", "NEW", "INDEX", "NOCASE", "LTRIM", "RTRIM", "POS",
    "LENGTH", "SYSDATE", "NOW", "TODATE", "TOSTRING", "AUTOINDEXES", "NOAUTOINDEXES", "INCREMENT",
    "LASTVALUE", "MAXVALUE", "MINVALUE", "CYCLED", "NOMAXVALUE", "NOMINVALUE", "NOCYCLED", "INITIALVALUE",
    "STARTVALUE", "RENAME", "START", "FLUSH", "AUTOINC", "MIMETOBIN", "ROWNUM", "IF", "TRUNCATE", "ABS",
    "ACOS", "ASIN", "ATAN", "CEIL", "COS", "EXP", "FLOOR", "LOG", "POWER", "RAND", "ROUND", "SIGN", "SIN",
    "SQR", "SQRT", "HALFEVEN", "HALFPOS", "HALFNEG", "HALFDOWN", "HALFUP", "RNDNEG", "RNDPOS", "RNDDOWN",
    "RNDUP",
};

namespace {

constexpr size_t MaxReservedWordLength = 24;  // BLOBCOMPRESSIONALGORITHM

// Every identifier of every SQL text is looked up, so the words are hashed
// once into an open-addressed table of ordinals; the hash is cheap enough to
// be taken while the identifier is upper-cased. The words are unique, so
// this gives the same ordinal as a search from the first word.
uint32_t WordHashStep(uint32_t Hash, char Upper) { return (Hash ^ static_cast<uint8_t>(Upper)) * 0x01000193u; }

class TReservedWordTable {
public:
  TReservedWordTable() {
    FSlots.fill(-1);
    for (int32_t i = 0; i < ReservedWordCount; ++i) {
      uint32_t h = 0x811C9DC5u;
      for (const char c : ReservedWords[i]) h = WordHashStep(h, c);
      size_t slot = Start(h);
      while (FSlots[slot] >= 0) slot = (slot + 1) & kMask;
      FSlots[slot] = static_cast<int16_t>(i);
    }
  }
  // The ordinal of the upper-case Word whose hash is Hash; -1 for none.
  int32_t Find(std::string_view Word, uint32_t Hash) const {
    for (size_t slot = Start(Hash);; slot = (slot + 1) & kMask) {
      const int16_t i = FSlots[slot];
      if (i < 0) return -1;
      if (ReservedWords[i] == Word) return i;
    }
  }

private:
  static constexpr size_t kMask = 1023;
  static_assert(kMask + 1 >= 2 * ReservedWordCount);
  // The top bits of the hash spread over the table.
  static size_t Start(uint32_t Hash) { return (Hash * 0x9E3779B1u) >> 22; }
  std::array<int16_t, kMask + 1> FSlots;
};

}  // namespace

int32_t ReservedWordByText(std::string_view Text) {
  if (Text.empty() || Text.size() > MaxReservedWordLength) return -1;
  // The words are plain ASCII, and no other Windows-1252 letter has an ASCII
  // upper case, so ASCII upper-casing is the locale's here.
  char upper[MaxReservedWordLength];
  uint32_t hash = 0x811C9DC5u;
  for (size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    hash = WordHashStep(hash, upper[i]);
  }
  static const TReservedWordTable table;
  return table.Find(std::string_view(upper, Text.size()), hash);
}

}  // namespace vlm
