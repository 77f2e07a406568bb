// Ownership of the windows' components: the components without a place on
// screen (menus, menu entries, timer, open and save dialogs) hang under
// their window like the controls, so destroying a window deletes them.
// (Under AddressSanitizer the leak check at exit watches every component.)
#include <gtest/gtest.h>

#include <vector>

#include "kanaton/about.h"
#include "kanaton/edit.h"
#include "kanaton/gojuuon.h"
#include "kanaton/teikei.h"
#include "kanaton/wabun.h"
#include "support/forms_support.h"

namespace {

using kanaton::test::ScopedCurrentDir;

// A component is under its window when the window finds it by name and the
// chain of its parents reaches the window.
bool UnderWindow(const vcl::TForm* form, const QObject* component) {
  if (component == nullptr || form->findChild<QObject*>(component->objectName()) != component) return false;
  for (const QObject* p = component->parent(); p != nullptr; p = p->parent())
    if (p == form) return true;
  return false;
}

TEST(Ownership, ComponentsWithoutAPlaceOnScreenHangUnderTheirWindow) {
  ScopedCurrentDir dir;
  kanaton::test::RecreateForms();
  const struct {
    const vcl::TForm* form;
    std::vector<const QObject*> components;
  } windows[] = {
      {Form1, {Form1->MainMenu1, Form1->File1, Form1->Help1, Form1->N1, Form1->N2, Form1->N3, Form1->N4, Form1->N5,
               Form1->Open1, Form1->dat1, Form1->Exit1, Form1->Timer1, Form1->OpenDialog1}},
      {Form4, {Form4->SaveDialog1, Form4->PopupMenu1, Form4->Edit2, Form4->Delete1}},
  };
  for (const auto& window : windows)
    for (const QObject* component : window.components)
      EXPECT_TRUE(UnderWindow(window.form, component))
          << window.form->objectName().toStdString() << "."
          << (component != nullptr ? component->objectName().toStdString() : "(null)");
  kanaton::test::DestroyForms();
}

}  // namespace
