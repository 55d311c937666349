/*
 * Installs one archive on the calling thread, with the run seeded from the windows' settings and
 * the statistics window's totals.
 */
#include "run_view/archive_routing.h"

#include <QString>

#include "engine/install/install_run.h"
#include "platform/window_registry.h"
#include "report/statistics_window.h"
#include "run_view/run_presenter.h"

namespace UnzipModule {

bool ExtractArchive(const QString& archive, const QString& destination, bool lastPass) {
  RunPresenter presenter(pacingFromWindows());
  InstallRun run(runSettingsFromWindows({}), win<Form3>().totals(), presenter);
  const bool whole = run.installArchive(archive, destination, lastPass);
  // Kept even when the archive was not installed whole, so the next run goes on from these totals.
  win<Form3>().keepTotals(run.totals());
  return whole;
}

}  // namespace UnzipModule
