/*
 * Joins the properties of a field into one string, so that two fields can be compared by a single
 * equality check. Handlers and the lookup data set appear only as present or absent, so exchanging
 * one for another does not show.
 */
#pragma once
// What a program can see of a field's own properties, as one text.
#include <string>

#include "platform/db/Fields.h"

namespace quvtest {

inline std::string FieldSeen(const plat::db::TField& F) {
  // Texts are joined without escaping: the result is for comparing, not for parsing.
  return F.FieldName() + " " + std::to_string(F.DataType()) + " " + std::to_string(F.Size()) + " kind " +
         std::to_string(F.FieldKind()) + " no " + std::to_string(F.FieldNo()) + " offset " +
         std::to_string(F.Offset()) + " index " + std::to_string(F.Index()) + " '" + F.DisplayLabel() + "' '" +
         F.DisplayName() + "' " + std::to_string(F.DisplayWidth()) + (F.Visible() ? " visible" : "") +
         (F.Required() ? " required" : "") + (F.ReadOnly() ? " read-only" : "") + " '" + F.DefaultExpression() +
         "' " + (F.LookupDataSet() ? "lookup " : "") + F.KeyFields() + ";" + F.LookupKeyFields() + ";" +
         F.LookupResultField() + (F.OnValidate ? " validate" : "") + (F.OnChange ? " change" : "") +
         (F.OnGetText ? " get" : "") + (F.OnSetText ? " set" : "");
}

}  // namespace quvtest
