// Components: objects with an owner that frees them, a name unique among the
// owner's components, and free notification between components that refer to
// each other. Also the shift state, mouse buttons and event types of input events.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>
#include "enums.h"
#include "exceptions.h"
#include "object.h"
#include "sets.h"
#include "types.h"
#include "typinfo.h"
#include "ustring.h"

namespace qmt::rtl {

QMT_DECLARE_EXCEPTION(EComponentError, Exception);
// An operation a component cannot do in its state (a control property out of range, ...).
QMT_DECLARE_EXCEPTION(EInvalidOperation, Exception);

enum TComponentStateItem : uint8_t {
    csLoading,
    csReading,
    csWriting,
    csDestroying,
    csDesigning,
    csAncestor,
    csUpdating,
    csFixups,
    csFreeNotification,
    csInline,
    csDesignInstance
};
QMT_ENUM_NAMES(TComponentStateItem, "csLoading", "csReading", "csWriting", "csDestroying", "csDesigning",
               "csAncestor", "csUpdating", "csFixups", "csFreeNotification", "csInline", "csDesignInstance");
using TComponentState = TSet<TComponentStateItem>;

enum TOperation : uint8_t { opInsert, opRemove };
QMT_ENUM_NAMES(TOperation, "opInsert", "opRemove");

// Keys and buttons held during an input event.
enum TShiftStateItem : uint8_t {
    ssShift,
    ssAlt,
    ssCtrl,
    ssLeft,
    ssRight,
    ssMiddle,
    ssDouble,
    ssTouch,
    ssPen,
    ssCommand,
    ssHorizontal
};
QMT_ENUM_NAMES(TShiftStateItem, "ssShift", "ssAlt", "ssCtrl", "ssLeft", "ssRight", "ssMiddle", "ssDouble", "ssTouch",
               "ssPen", "ssCommand", "ssHorizontal");
using TShiftState = TSet<TShiftStateItem>;

enum TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };
QMT_ENUM_NAMES(TMouseButton, "mbLeft", "mbRight", "mbMiddle");

// The event types of input and closing, named for the type information.
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;
using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y)>;
using TMouseWheelEvent = std::function<void(TObject* Sender, TShiftState Shift, int32_t WheelDelta, TPoint MousePos,
                                            bool& Handled)>;
using TKeyPressEvent = std::function<void(TObject* Sender, char16_t& Key)>;
template <>
struct TEventTypeName<void(TObject*, bool&)> {
    static const char* Name() { return "TCloseQueryEvent"; }
};
template <>
struct TEventTypeName<void(TObject*, TMouseButton, TShiftState, int32_t, int32_t)> {
    static const char* Name() { return "TMouseEvent"; }
};
template <>
struct TEventTypeName<void(TObject*, TShiftState, int32_t, int32_t)> {
    static const char* Name() { return "TMouseMoveEvent"; }
};
template <>
struct TEventTypeName<void(TObject*, TShiftState, int32_t, TPoint, bool&)> {
    static const char* Name() { return "TMouseWheelEvent"; }
};
template <>
struct TEventTypeName<void(TObject*, char16_t&)> {
    static const char* Name() { return "TKeyPressEvent"; }
};

class TComponent : public TObject {
    QMT_DECLARE_CLASS(TComponent)
public:
    // Joins AOwner's components (AOwner may be nil); the owner frees it.
    explicit TComponent(TComponent* AOwner);
    // Tells every component linked by free notification, frees the owned
    // components, and leaves the owner.
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return FOwner; }
    const UString& Name() const { return FName; }
    // Raises EComponentError "'%s' is not a valid component name" for a text
    // that is not an identifier, and "A component named %s already exists"
    // when another component of the owner has it (names compare without case).
    // The empty name is always allowed.
    virtual void SetName(const UString& NewName);
    int32_t ComponentCount() const;
    // Raises EListError for an index out of range.
    TComponent* Components(int32_t Index) const;
    // The owned component of that name (without case), or nil.
    TComponent* FindComponent(UStringView AName) const;
    int32_t ComponentIndex() const;

    void InsertComponent(TComponent* AComponent);
    void RemoveComponent(TComponent* AComponent);
    // Destroys the owned components now (destructors of subclasses call it
    // when owned components refer to the subclass's members).
    void DestroyComponents();

    // AComponent is told (Notification with opRemove) when this component is
    // destroyed, and the other way round.
    void FreeNotification(TComponent* AComponent);
    void RemoveFreeNotification(TComponent* AComponent);

    TComponentState ComponentState() const { return FComponentState; }
    // Sets or clears csDesigning here and in every owned component (a host
    // that designs forms calls it).
    void SetDesigning(bool Value, bool SetChildren = true);

    intptr_t Tag = 0;

protected:
    // Insertion into and removal from the owner, and the destruction of a
    // component linked by free notification. Passed on only to the owned
    // components that hear their siblings (SetHearsSiblings) and to those that
    // own such a component: a broadcast to every owned component would make
    // building and freeing a host of n components cost n squared.
    virtual void Notification(TComponent* AComponent, TOperation Operation);
    // Whether this component hears its owner's notifications: its siblings
    // coming and going, and the owner's free notifications. Off by default; a
    // component always hears of its own owned components and of the
    // components linked to it by free notification.
    void SetHearsSiblings(bool Value);
    bool HearsSiblings() const { return FHearsSiblings; }

private:
    void Insert(TComponent* AComponent);
    void Remove(TComponent* AComponent);
    void RemoveNotification(TComponent* AComponent);
    // The owner passes its notifications to this component.
    bool ForwardsNotifications() const { return FHearsSiblings || !FListeners.empty(); }
    void ChangeListener(TComponent* AComponent, bool Add);
    // Closes the empty slots of FComponents.
    void Compact() const;

    TComponent* FOwner = nullptr;
    UString FName;
    // Owned, in order of insertion. A component that leaves empties its slot
    // (FSlot) rather than shifting the rest; slots before FFirst are empty and
    // FHoles more lie between FFirst and the end, closed when they outnumber
    // the components or an index is asked for.
    mutable std::vector<TComponent*> FComponents;
    mutable size_t FFirst = 0;
    mutable size_t FHoles = 0;
    size_t FSlot = 0;                        // this component's slot in the owner's FComponents
    std::vector<TComponent*> FListeners;     // owned components that ForwardsNotifications
    std::vector<TComponent*> FFreeNotifies;  // linked both ways, not owned
    TComponentState FComponentState;
    bool FHearsSiblings = false;
};

// A component that only listens: OnFree hears of each component linked to it
// by free notification as that component is destroyed. Holders of pointers to
// components they do not own use it to let the pointer go in time.
class TFreeWatch : public TComponent {
public:
    explicit TFreeWatch(std::function<void(TComponent* Freed)> AOnFree)
        : TComponent(nullptr), FOnFree(std::move(AOnFree)) {}

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override {
        TComponent::Notification(AComponent, Operation);
        if (Operation == opRemove && FOnFree) FOnFree(AComponent);
    }

private:
    std::function<void(TComponent* Freed)> FOnFree;
};

// An identifier: a letter or "_" first, then letters, digits and "_"
// (characters beyond ASCII count as letters).
bool IsValidIdent(UStringView Ident);

}  // namespace qmt::rtl
