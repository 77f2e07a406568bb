/*
 * Initializes the application object, then creates the five windows through it, in numeric order,
 * filling the globals Form1 to Form5.
 */
#include "startup.h"

#include "about.h"
#include "edit.h"
#include "gojuuon.h"
#include "teikei.h"
#include "wabun.h"

namespace kanaton {

void CreateForms() {
  vcl::Application.Initialize();
  vcl::Application.CreateForm(Form1);
  vcl::Application.CreateForm(Form2);
  vcl::Application.CreateForm(Form3);
  vcl::Application.CreateForm(Form4);
  vcl::Application.CreateForm(Form5);
}

}  // namespace kanaton
