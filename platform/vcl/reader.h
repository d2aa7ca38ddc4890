// Component text, the text form of form files:
//
//     object Panel1: TPanel
//       Left = 8
//       Caption = 'Hello'#33
//       Font.Name = 'Arial'
//       Items.Strings = (
//         'one'
//         'two')
//       object Button1: TButton
//         Caption = 'OK'
//       end
//     end
//
// read into components of the classes registered in the type information.
#pragma once
#include <cstddef>
#include <cstdint>
#include "rtl/component.h"
#include "rtl/object.h"
#include "rtl/ustring.h"

namespace qmt::vcl {

// Longer texts and deeper nesting are refused.
constexpr size_t MaxComponentTextLength = size_t(1) << 20;
constexpr int32_t MaxComponentDepth = 32;

// Reads the one object of Text. With Root, the text's object is read into
// Root (whose class must be the text's class or derive from it); without,
// one is made of the text's class, owned by AOwner, which must derive from
// BaseClass (nil: any component class). Nested objects are made owned by the
// root, and a nested control is placed into the control around it.
// Bad text, unknown classes or properties and values that do not convert
// raise EReadError; every component made by the call is freed by then (a
// given Root keeps what was set on it: its maker frees it).
rtl::TComponent* ReadComponentText(const rtl::UString& Text, rtl::TComponent* Root, rtl::TComponent* AOwner,
                                   const rtl::TClass* BaseClass = nullptr);

// A component of a registered class through its own constructor "Create"
// taking the owner; nil when the class is no component class or has none.
rtl::TComponent* CreateComponent(const rtl::TClass* Cls, rtl::TComponent* AOwner);

// Registers components, controls, fonts, TForm, TButton, TPanel, TEdit,
// TMemo, TComboBox, TListBox and TDateTimePicker in the type information
// (once; later calls do nothing).
void RegisterComponentClasses();

}  // namespace qmt::vcl
