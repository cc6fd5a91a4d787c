#pragma once
// Errors of the dataset framework and their texts. Texts are UTF-8; those
// with "%s" take a name (of a field, parameter, index or component).
#include <string>
#include <string_view>

#include "platform/os/Exception.h"

namespace plat::db {

class TComponent;

// Errors of the dataset framework.
class EDatabaseError : public plat::os::Exception {
public:
  using Exception::Exception;
};

// The silent exception: it ends an operation without an error to show
// (raised by Abort, and for an error event that answers daAbort).
class EAbort : public plat::os::Exception {
public:
  using Exception::Exception;
};

[[noreturn]] void Abort();

// Raises EDatabaseError with Message, preceded by "<name>: " when Component
// has a name.
[[noreturn]] void DatabaseError(std::string_view Message, const TComponent* Component = nullptr);
// The same with one "%s" of Message replaced by Arg.
[[noreturn]] void DatabaseErrorFmt(std::string_view Message, std::string_view Arg,
                                   const TComponent* Component = nullptr);

inline constexpr const char* SDataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char* SDataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr const char* SDataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char* SDataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr const char* SNotEditing = "Dataset not in edit or insert mode";
inline constexpr const char* SRecordNotFound = "Record not found";
inline constexpr const char* SBookmarkInvalid = "Bookmark not found";
inline constexpr const char* SFieldNotFound = "Field '%s' not found";
inline constexpr const char* SFieldRequired = "Field '%s' must have a value";
inline constexpr const char* SFieldReadOnly = "Field '%s' cannot be modified";
inline constexpr const char* SFieldTypeMismatch = "Type mismatch for field '%s'";
inline constexpr const char* SDuplicateFieldName = "Duplicate field name '%s'";
inline constexpr const char* SFieldIndexError = "Field index out of range";
inline constexpr const char* SNoBlobSupport = "Field '%s' cannot be read or written as a BLOB here";
inline constexpr const char* SCircularDataLink = "Circular datalinks are not allowed";
inline constexpr const char* SParamNotFound = "Parameter '%s' not found";
inline constexpr const char* SIndexNotFound = "Index '%s' not found";
inline constexpr const char* SNoIndexForFields = "No index for fields '%s'";
// Key values given to a dataset that has no current index to take them.
inline constexpr const char* SNoKeyIndex = "No index currently active";
inline constexpr const char* SDuplicateIndexName = "Duplicate index name '%s'";
inline constexpr const char* SLookupInfoError = "Lookup information for field '%s' is incomplete";
inline constexpr const char* SCalcFieldWrite = "Calculated field '%s' can only be set while its value is computed";

}  // namespace plat::db
