#pragma once
// Storing the property of a control that repaints on a change.

namespace plat::gui {

// Stores the value; true when it differs from what was stored.
template <class T, class V>
bool StoreProperty(T& field, const V& value) {
  if (field == value) return false;
  field = value;
  return true;
}

// As StoreProperty, for the properties that switch a derivation off
// (ParentColor, ColorOnlyOne, ...): turning the flag off is a change too.
template <class T, class V>
bool StoreClearing(bool& flag, T& field, const V& value) {
  const bool changed = flag || !(field == value);
  flag = false;
  field = value;
  return changed;
}

}  // namespace plat::gui
