#include "platform/db/Component.h"

#include <algorithm>

#include "platform/os/Charset.h"
#include "platform/os/Locale.h"

namespace plat::db {

namespace {

bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; });
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

}  // namespace

bool SameName(std::string_view A, std::string_view B) {
  // Names are compared in one pass up to their first difference. Up to the
  // first byte beyond ASCII both names are the same characters in UTF-16 as
  // in UTF-8, so two ASCII characters that differ in more than case there
  // tell the names apart; past that byte the case of Unicode decides.
  const size_t common = std::min(A.size(), B.size());
  size_t i = 0;
  for (; i < common; ++i) {
    if (((A[i] | B[i]) & 0x80) != 0) break;
    if (AsciiLower(A[i]) != AsciiLower(B[i])) return false;
  }
  if (IsAscii(A.substr(i)) && IsAscii(B.substr(i))) return A.size() == B.size();
  return plat::os::WideUpperCase(plat::os::Utf8ToWide(A)) == plat::os::WideUpperCase(plat::os::Utf8ToWide(B));
}

TComponent::~TComponent() {
  FComponentState |= csDestroying;
  for (auto& c : FComponents) c->FComponentState |= csDestroying;
  // The last one added goes first, so that a component made after the
  // components it refers to is gone before them.
  while (!FComponents.empty()) {
    std::unique_ptr<TComponent> c = std::move(FComponents.back());
    FComponents.pop_back();
    c->FOwner = nullptr;
    c->NotifyRemoval();
    // Its siblings learn it is going, as they would had it been freed alone.
    for (auto& sibling : FComponents) sibling->Notification(c.get(), opRemove);
    c.reset();
  }
  NotifyRemoval();
}

void TComponent::NotifyRemoval() {
  // Copy: a notified component may change the lists while it is told.
  const std::vector<TComponent*> others = FFreeNotifies;
  FFreeNotifies.clear();
  for (TComponent* c : others) {
    auto& back = c->FFreeNotifies;
    back.erase(std::remove(back.begin(), back.end(), this), back.end());
    c->Notification(this, opRemove);
  }
}

void TComponent::SetName(std::string Value) {
  if (Value == FName) return;
  if (FOwner && !Value.empty()) {
    TComponent* other = FOwner->FindComponent(Value);
    if (other && other != this) throw EComponentError("A component named " + Value + " already exists");
  }
  FName = std::move(Value);
}

TComponent* TComponent::FindComponent(std::string_view Name) const {
  if (Name.empty()) return nullptr;
  for (const auto& c : FComponents)
    if (SameName(c->FName, Name)) return c.get();
  return nullptr;
}

TComponent& TComponent::InsertComponent(std::unique_ptr<TComponent> AComponent) {
  if (!AComponent) throw EComponentError("Cannot insert a missing component");
  if (AComponent->FOwner) throw EComponentError("Component " + AComponent->FName + " already has an owner");
  if (!AComponent->FName.empty() && FindComponent(AComponent->FName))
    throw EComponentError("A component named " + AComponent->FName + " already exists");
  TComponent& c = *AComponent;
  c.FOwner = this;
  if (FLoadingCount > 0) c.SetLoadingFlag(true);
  FComponents.push_back(std::move(AComponent));
  Notification(&c, opInsert);
  for (auto& other : FComponents)
    if (other.get() != &c) other->Notification(&c, opInsert);
  return c;
}

std::unique_ptr<TComponent> TComponent::RemoveComponent(TComponent* AComponent) {
  auto it = std::find_if(FComponents.begin(), FComponents.end(),
                         [&](const std::unique_ptr<TComponent>& c) { return c.get() == AComponent; });
  if (it == FComponents.end()) return nullptr;
  std::unique_ptr<TComponent> c = std::move(*it);
  FComponents.erase(it);
  c->FOwner = nullptr;
  Notification(c.get(), opRemove);
  for (auto& other : FComponents) other->Notification(c.get(), opRemove);
  return c;
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (!AComponent || AComponent == this) return;
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end())
    FFreeNotifies.push_back(AComponent);
  auto& back = AComponent->FFreeNotifies;
  if (std::find(back.begin(), back.end(), this) == back.end()) back.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (!AComponent) return;
  FFreeNotifies.erase(std::remove(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent), FFreeNotifies.end());
  auto& back = AComponent->FFreeNotifies;
  back.erase(std::remove(back.begin(), back.end(), this), back.end());
}

void TComponent::SetLoadingFlag(bool On) {
  if (On) {
    if (FLoadingCount++ == 0) FComponentState |= csLoading;
  } else if (FLoadingCount > 0 && --FLoadingCount == 0) {
    FComponentState &= ~static_cast<TComponentState>(csLoading);
  }
  for (auto& c : FComponents) c->SetLoadingFlag(On);
}

void TComponent::BeginLoading() { SetLoadingFlag(true); }

void TComponent::EndLoading() {
  if (FLoadingCount == 0) return;
  const bool last = FLoadingCount == 1;
  SetLoadingFlag(false);
  if (last) CallLoaded();
}

void TComponent::CallLoaded() {
  Loaded();
  for (size_t i = 0; i < FComponents.size(); ++i)
    if (!FComponents[i]->Loading()) FComponents[i]->CallLoaded();
}

void TComponent::Notification(TComponent*, TOperation) {}
void TComponent::Loaded() {}

}  // namespace plat::db
