#include "kanaton/startup.h"

#include <string>

#include "kanaton/about.h"
#include "kanaton/edit.h"
#include "kanaton/gojuuon.h"
#include "kanaton/teikei.h"
#include "kanaton/wabun.h"

namespace kanaton {

void CreateForms() {
  vcl::Application.Initialize();
  vcl::Application.CreateForm(Form1);
  vcl::Application.CreateForm(Form2);
  vcl::Application.CreateForm(Form3);
  vcl::Application.CreateForm(Form4);
  vcl::Application.CreateForm(Form5);
  // The phrase editor disables the main window and stays above it; the line
  // edit dialog stays above the editor.
  Form4->SetPopupParent(Form1);
  Form5->SetPopupParent(Form4);
  // The line edit dialog's updates rewrite the phrase editor's lines.
  Form5->OnUpdate = [](const std::string& line) { Form4->UpdateSelectedLine(line); };
}

void DestroyForms() {
  delete Form5;
  Form5 = nullptr;
  delete Form4;
  Form4 = nullptr;
  delete Form3;
  Form3 = nullptr;
  delete Form2;
  Form2 = nullptr;
  delete Form1;
  Form1 = nullptr;
  vcl::Application.MainForm = nullptr;
}

}  // namespace kanaton
