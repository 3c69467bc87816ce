// The PDF commands of the page. `pdf_add_bookmarks` rewrites a PDF with its outline; the
// others belong to other platforms' back ends and here only check their arguments.
#pragma once

#include "common/command_args.h"
#include "common/command_reply.h"
#include "files/file_commands.h"

namespace velk::pdf {

// Decodes the arguments at once; the returned work rewrites the file (off the main thread).
common::Result<files::FileWork> pdf_add_bookmarks_work(const common::CommandArgs& args);

// Each reads its arguments in order, then fails with its platform text.
common::CommandOutcome print_pdf(const common::CommandArgs& args);
common::CommandOutcome pdf_probe(const common::CommandArgs& args);
common::CommandOutcome pdf_export_macos(const common::CommandArgs& args);
common::CommandOutcome print_document(const common::CommandArgs& args);

}  // namespace velk::pdf
