#pragma once
// The component base of the dataset framework: a named object that may be
// owned by another component, that tells others when it goes away, and that
// knows whether it is still being set up.
//
// Ownership: an owner holds its components as std::unique_ptr and frees them
// when it is destroyed (the last one added first). A component without an
// owner is held by whoever made it. Components are made owned through
// TComponent::Create<T>(...) or InsertComponent and let go of through
// RemoveComponent, which hands the unique_ptr back.
//
// Notifications: when a component is destroyed it calls Notification(it,
// opRemove) on every component that asked for it through FreeNotification
// and on its owner and the owner's other components, so that references to
// it can be dropped before it is gone. InsertComponent tells the new owner
// and its components with opInsert.
//
// Loading: while a component is set up in one go (BeginLoading ..
// EndLoading), csLoading is in its state; property writers that would act at
// once may only store the value then, and Loaded, called once at the end,
// does what they left.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/Exception.h"

namespace plat::db {

// A component was misused (a clashing name, a second owner).
class EComponentError : public plat::os::Exception {
public:
  using Exception::Exception;
};

enum TOperation : uint8_t { opInsert, opRemove };

enum TComponentStateFlag : uint32_t {
  csLoading = 1u << 0,
  csDestroying = 1u << 1,
};
using TComponentState = uint32_t;

class TComponent {
public:
  TComponent() = default;
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  // The name of the component's class ("TComponent", "TMemDataSet", ...),
  // for code that treats the components of some families alike.
  virtual std::string_view ClassName() const { return "TComponent"; }

  const std::string& Name() const { return FName; }
  // Names are unique among the components of one owner, without regard to
  // case ("A component named %s already exists"); empty names never clash.
  void SetName(std::string Value);

  TComponent* Owner() const { return FOwner; }
  int32_t ComponentCount() const { return static_cast<int32_t>(FComponents.size()); }
  TComponent* Components(int32_t Index) const { return FComponents.at(static_cast<size_t>(Index)).get(); }
  // The owned component of that name (without regard to case), or nullptr.
  TComponent* FindComponent(std::string_view Name) const;

  // Makes a new component owned by this one.
  template <class T, class... Args>
  T& Create(Args&&... args) {
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *c;
    InsertComponent(std::move(c));
    return ref;
  }
  // Takes ownership of AComponent (which must have no owner).
  TComponent& InsertComponent(std::unique_ptr<TComponent> AComponent);
  // Gives up ownership; nullptr when AComponent is not owned by this one.
  std::unique_ptr<TComponent> RemoveComponent(TComponent* AComponent);

  // AComponent's Notification will be called with opRemove when this one is
  // destroyed, and this one's when AComponent is (the link goes both ways).
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

  TComponentState ComponentState() const { return FComponentState; }
  bool Loading() const { return (FComponentState & csLoading) != 0; }
  bool Destroying() const { return (FComponentState & csDestroying) != 0; }
  // Marks this component and those it owns as being set up; EndLoading
  // clears the mark on all of them, then calls Loaded on each (this one
  // first). Unbalanced calls are harmless: only the outermost pair counts.
  void BeginLoading();
  void EndLoading();

protected:
  virtual void Notification(TComponent* AComponent, TOperation Operation);
  // Called once when loading ends.
  virtual void Loaded();

private:
  void SetLoadingFlag(bool On);
  void CallLoaded();
  void NotifyRemoval();

  std::string FName;
  TComponent* FOwner = nullptr;
  std::vector<std::unique_ptr<TComponent>> FComponents;
  std::vector<TComponent*> FFreeNotifies;
  TComponentState FComponentState = 0;
  int32_t FLoadingCount = 0;
};

// Case-insensitive name comparison for component, field and parameter names:
// ASCII letters compare without case; other characters (UTF-8) as Unicode
// letters of the German alphabet do (ä and Ä are the same).
bool SameName(std::string_view A, std::string_view B);

}  // namespace plat::db
