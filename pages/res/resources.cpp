// The resource table of the page library: its dialog templates and raw data, found by the
// window layer through PMQUERYRESOURCES.
#include "pm/dialog.h"
#include "res/DIALOG.h"
#include "res/analyzer_templates.h"
#include "res/product_templates.h"
#include "res/setup_templates.h"

namespace {

constexpr const DLGTEMPLATE* kDialogs[] = {
    &setupres::kSetupDialog,
    &setupres::kSetupDialogJa,
    &productres::kProductDialog,
    &productres::kProductDialogJa,
    &analyzerres::kAnalyzerDialog,
    &analyzerres::kLogDialog,
};

// No code reads it: it records the module and entry under which the setup-page registration
// names this library.
constexpr char kSetupEntry[] = "TELVASET,INSERTMMSETUPPAGE";
constexpr RCDATA kData[] = {{IDR_SETUP_ENTRY, kSetupEntry, sizeof kSetupEntry}};

constexpr PMRESOURCES kResources{kDialogs, kData, {}};

}  // namespace

MODULE_EXPORT const PMRESOURCES* PMQUERYRESOURCES() { return &kResources; }
