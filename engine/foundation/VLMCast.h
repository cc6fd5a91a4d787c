#pragma once
// A checked cast with a fast path for the class an object mostly is.
#include <typeinfo>

namespace vlm {

// dynamic_cast<To*>(P), with an object of exactly the class Usual (a class
// derived from To) recognised by comparing type identities: such a cast
// runs on every step of a query, where the search through the class
// hierarchy costs more than the step's own work. Any other object, a
// class derived from Usual included, goes through dynamic_cast, so the
// answer is always dynamic_cast's.
template <class To, class Usual, class From>
To* CastVia(From* P) {
  if (!P) return nullptr;
  if (typeid(*P) == typeid(Usual)) return static_cast<Usual*>(P);
  return dynamic_cast<To*>(P);
}

}  // namespace vlm
