#pragma once
// The plot layer's program-wide records as a fresh process has them: no
// distribution or ad-hoc plot, the plots' bands of the whole area, and the
// per-scan rmsd table written to the working folder rather than into a
// folder an earlier test made and removed.
#include "plot/adhoc_plot_arrays.h"
#include "plot/distribution_plot.h"
#include "plot/plot_window_set.h"

namespace teststate {

inline void ResetPlotState() {
  DistributionPlotWindow().Destroy();
  // An ad-hoc plot shown by an earlier test would take the next clicks.
  FreeAdHocPlotArrays();
  CurrentAdHocPlot().adHocShown = 0;
  CurrentPlotWindows().scanRmsPath = PlotWindowSet{}.scanRmsPath;
  CurrentPlotWindows().worstScan = 0;
  // The bands of the plots as a window without a distribution has them: a
  // distribution an earlier test showed gave the data plot only the upper
  // third, and freeing it after its window had gone could not give the rest
  // back (the plots' layout follows the distribution only through the
  // window's host).
  const PlotWindowSet fresh;
  PlotWindowSet& w = CurrentPlotWindows();
  w.dataTop = fresh.dataTop;
  w.dataBottom = fresh.dataBottom;
  w.residualTop = fresh.residualTop;
  w.areaBottom = fresh.areaBottom;
}

}  // namespace teststate
