// Printing from a page: the web view's `print` signal (window.print()) runs WebKit's print
// operation on the paper the page asks for in its @page rule, through GTK's print dialog
// (which offers printing to a PDF file). The page is told `afterprint` when the print has
// finished or the dialog was cancelled, so whatever it set up for printing is taken down.
//
// The operation WebKit hands to the signal is not used: it is made to run inside
// window.print(), and WebKit takes the page out of printing only when that call returns. Run
// later, as here, it would leave the page in printing for good, with its rendering frozen
// while keys and clicks still reach it. A print operation of our own takes the page out of
// printing when it finishes.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/app_state.h"
#include "framework/print_paper.h"

namespace velk::framework {

namespace {

// The print's scripts run in a world of their own, which keeps its count of the page's
// `beforeprint` events between them.
constexpr const char* kPrintWorld = "velk-print";

// Notes how many `beforeprint` events the page has had so far, and answers the size and
// margin of the page's last top-level @page rule and the document's title, as JSON text.
constexpr const char* kPageRuleQuery = R"JS(
(() => {
  if (!globalThis.beforeprints) {
    const seen = { count: 0 };
    window.addEventListener('beforeprint', () => { seen.count++; });
    globalThis.beforeprints = seen;
  }
  globalThis.beforeprintsAtStart = globalThis.beforeprints.count;
  let size = '', margin = '';
  const visit = (rules) => {
    for (const rule of rules) {
      if (rule instanceof CSSPageRule && !rule.selectorText) {
        size = rule.style.getPropertyValue('size') || size;
        margin = rule.style.getPropertyValue('margin') || margin;
      } else if (rule instanceof CSSMediaRule && rule.media.mediaText.includes('print')) {
        visit(rule.cssRules);
      }
    }
  };
  for (const sheet of document.styleSheets) {
    try { visit(sheet.cssRules); } catch (_) {}
  }
  return JSON.stringify({ size, margin, title: document.title });
})()
)JS";

// A print that WebKit began (it told the page `beforeprint`) ends with WebKit telling the
// page `afterprint`, which may come after the operation's `finished`; a print that never
// began (a cancelled dialog, a failure before the first page) is told here.
constexpr const char* kAfterprintUnlessBegun = R"JS(
if (!globalThis.beforeprints || globalThis.beforeprints.count === globalThis.beforeprintsAtStart)
  window.dispatchEvent(new Event('afterprint'));
)JS";

struct PrintJob {
  WebKitWebView* view;
  WebKitPrintOperation* operation;
};

void finish_job(PrintJob* job) {
  webkit_web_view_evaluate_javascript(job->view, kAfterprintUnlessBegun, -1, kPrintWorld, nullptr, nullptr, nullptr, nullptr);
  g_object_unref(job->operation);
  g_object_unref(job->view);
  delete job;
}

GtkPageSetup* page_setup_for(const PaperPlan& plan) {
  GtkPageSetup* setup = gtk_page_setup_new();
  double width = plan.landscape ? plan.height_mm : plan.width_mm;
  double height = plan.landscape ? plan.width_mm : plan.height_mm;
  GtkPaperSize* paper = nullptr;
  if (!plan.standard_name.empty()) paper = gtk_paper_size_new(plan.standard_name.c_str());
  if (!paper || std::abs(gtk_paper_size_get_width(paper, GTK_UNIT_MM) - width) > 0.5) {
    if (paper) gtk_paper_size_free(paper);
    paper = gtk_paper_size_new_custom("velk-page", "Page", width, height, GTK_UNIT_MM);
  }
  gtk_page_setup_set_paper_size(setup, paper);
  gtk_paper_size_free(paper);
  gtk_page_setup_set_orientation(setup, plan.landscape ? GTK_PAGE_ORIENTATION_LANDSCAPE : GTK_PAGE_ORIENTATION_PORTRAIT);
  gtk_page_setup_set_top_margin(setup, plan.margins_mm[0], GTK_UNIT_MM);
  gtk_page_setup_set_right_margin(setup, plan.margins_mm[1], GTK_UNIT_MM);
  gtk_page_setup_set_bottom_margin(setup, plan.margins_mm[2], GTK_UNIT_MM);
  gtk_page_setup_set_left_margin(setup, plan.margins_mm[3], GTK_UNIT_MM);
  return setup;
}

// The name Print to File suggests is the document's title as the page had it when it asked to
// print (an export sets it to the note's title), not GTK's "output". It is read with the page
// rule: the view's own title property follows the page later.
void suggest_file_name(WebKitPrintOperation* operation, const std::string& title) {
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_BASENAME, print_file_basename(title).c_str());
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  webkit_print_operation_set_print_settings(operation, settings);
  g_object_unref(settings);
}

#ifdef VELK_TEST_HOOKS
// Test builds: VELK_TEST_PRINT_TO=<file.pdf> prints to that file as the dialog's Print to
// File would, with no dialog; VELK_TEST_PRINT_TO=<folder>/ prints into that folder under the
// name the dialog would suggest.
bool print_to_test_file(WebKitPrintOperation* operation, const std::string& title) {
  const char* env = std::getenv("VELK_TEST_PRINT_TO");
  if (!env || !*env) return false;
  std::string target = env;
  if (target.back() == '/') target += print_file_basename(title) + ".pdf";
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, "Print to File");
  gchar* uri = g_filename_to_uri(target.c_str(), nullptr, nullptr);
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  g_free(uri);
  webkit_print_operation_set_print_settings(operation, settings);
  g_object_unref(settings);
  webkit_print_operation_print(operation);
  return true;
}
#endif

void run_print(PrintJob* job, const std::string& page_rule) {
  auto rule = nlohmann::json::parse(page_rule, nullptr, false);
  std::string size = rule.is_object() ? rule.value("size", std::string()) : std::string();
  std::string margin = rule.is_object() ? rule.value("margin", std::string()) : std::string();
  std::string title = rule.is_object() ? rule.value("title", std::string()) : std::string();
  if (auto plan = plan_paper(size, margin)) {
    GtkPageSetup* setup = page_setup_for(*plan);
    webkit_print_operation_set_page_setup(job->operation, setup);
    g_object_unref(setup);
  }
  g_signal_connect(job->operation, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer) {
                     std::fprintf(stderr, "[velk] printing failed: %s\n", error ? error->message : "unknown error");
                   }),
                   nullptr);
  // The job lives until the operation has finished writing (after a failure too).
  g_signal_connect_swapped(job->operation, "finished", G_CALLBACK(finish_job), job);
#ifdef VELK_TEST_HOOKS
  if (print_to_test_file(job->operation, title)) return;
#endif
  suggest_file_name(job->operation, title);
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(job->view));
  GtkWindow* parent = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  WebKitPrintOperationResponse response = webkit_print_operation_run_dialog(job->operation, parent);
  if (response != WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) return;
  g_signal_handlers_disconnect_by_data(job->operation, job);
  finish_job(job);
}

// Out of the signal handler, so the page's window.print() returns first; then the page's
// @page rule is read and the operation runs.
gboolean start_print(gpointer data) {
  auto* job = static_cast<PrintJob*>(data);
  webkit_web_view_evaluate_javascript(
      job->view, kPageRuleQuery, -1, kPrintWorld, nullptr, nullptr,
      [](GObject* object, GAsyncResult* result, gpointer data) {
        auto* job = static_cast<PrintJob*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, &error);
        std::string text;
        if (value && jsc_value_is_string(value)) {
          char* s = jsc_value_to_string(value);
          text = s ? s : "";
          g_free(s);
        }
        if (value) g_object_unref(value);
        g_clear_error(&error);
        run_print(job, text);
      },
      job);
  return G_SOURCE_REMOVE;
}

// The operation offered here would leave the page in printing when run outside this call
// (see the top of the file): a new one prints instead.
gboolean on_print(WebKitWebView* view, WebKitPrintOperation*, gpointer) {
  auto* job = new PrintJob{WEBKIT_WEB_VIEW(g_object_ref(view)), webkit_print_operation_new(view)};
  g_idle_add(start_print, job);
  return TRUE;
}

}  // namespace

void attach_printing(WebKitWebView* view) {
  g_signal_connect(view, "print", G_CALLBACK(on_print), nullptr);
}

}  // namespace velk::framework
