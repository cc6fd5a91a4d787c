/*
 * Turns an error text into a thrown exception, first filling in an argument and then putting a
 * named component's name in front.
 */
#include "platform/db/DatabaseError.h"

#include "platform/db/Component.h"

namespace plat::db {

void Abort() { throw EAbort("Operation aborted"); }

void DatabaseError(std::string_view Message, const TComponent* Component) {
  if (Component && !Component->Name().empty())
    throw EDatabaseError(Component->Name() + ": " + std::string(Message));
  throw EDatabaseError(std::string(Message));
}

void DatabaseErrorFmt(std::string_view Message, std::string_view Arg, const TComponent* Component) {
  std::string text(Message);
  const size_t at = text.find("%s");
  // Only the first "%s" is replaced; a text without one is raised unchanged.
  if (at != std::string::npos) text.replace(at, 2, Arg);
  DatabaseError(text, Component);
}

}  // namespace plat::db
