/*
 * Runs one archive through an InstallRun built from the windows' settings and the session totals,
 * with a RunPresenter attached; the presenter is synced afterwards so the windows show the final
 * state before the result is returned.
 */
#include "extract/archive_routing.h"

#include "app/session_state.h"
#include "engine/install_run.h"
#include "extract/run_presenter.h"

using DeclareGlobalVariableMod::True;

namespace UnzipModule {

bool ExtractArchive() {
  RunPresenter presenter;
  InstallRun run(runSettingsFromWindows(), sessionTotals(), presenter);
  presenter.attach(run);
  const bool whole = run.installArchive(SessionState.CurrentArchive, SessionState.DestinationFolder,
                                        SessionState.LastPass == True);
  presenter.sync();
  return whole;
}

}  // namespace UnzipModule
