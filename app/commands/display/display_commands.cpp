// Copy and Display commands of the data plot.
#include "app/commands/display/display_commands.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/window/main_window_flags.h"
#include "app/window/plot_replay.h"
#include "app/plot_input/zoom_band.h"
#include "app/window/program_options.h"
#include "app/window/txla_window.h"
#include "app/window/window_services.h"
#include "data/scan_set.h"
#include "platform/error_box.h"
#include "platform/metafile.h"
#include "platform/frame_window.h"
#include "platform/user_interface.h"
#include "plot/adhoc_plot_arrays.h"
#include "plot/cwinplot.h"
#include "plot/plot_clipboard.h"
#include "plot/plot_window_set.h"

namespace {

// Curve style that draws the scans as connected lines, the same style the mark-size entry of -1
// selects.
constexpr int kLineStyle = -1;
// Curve style that puts marks back on the scans when a size is entered after they were drawn as
// lines.
constexpr int kMarkStyle = 6;
// Larger marks cover the whole plot, and the symbol size must stay an int.
constexpr float kLargestMarkSize = 100.0f;


// The first curves of a plot are taken to be the scans; the minimum keeps indices valid when the
// plot holds fewer curves than there are scans.
int ScanCurveCount(const CWINPlot& plot) {
  return std::min(CurrentScanSet().count, plot.curveCount);
}

// Only the scan curves are restyled; any curves past the scan count keep their style.
void SetDataCurveStyles(CWINPlot& plot, int style) {
  for (int i = 0; i < ScanCurveCount(plot); ++i) plot.SetCurveStyle(i, style);
}

// The whole plot area redrawn with the markers over the data plot.
void RedrawPlots(TXLAWindow& w) { RequestRepaint(w); }

// With a zoom history, the entry at index depth, the latest one pushed, is shown; with none, the
// plot rescales to all its data.
void ShowStoredRange(CWINPlot& plot) {
  const RangeHistoryRecord& h = RangeHistory;
  if (h.depth > 0) {
    const auto i = static_cast<std::size_t>(h.depth);
    plot.SetRanges(h.xMin[i], h.xMax[i], h.yMin[i], h.yMax[i]);
  } else {
    plot.RescaleAll();
  }
  plot.Plot();
}

}  // namespace

// One state for the whole program, built on first use, so the mark size and the lines flag persist
// between commands.
DataMarkState& DataMarks() {
  static DataMarkState state;
  return state;
}

// Keeps the scan colours of the data and residual plots and paints those curves in colour 0 for as
// long as the object lives; a plot that is missing is skipped.
BlackScanCurves::BlackScanCurves() {
  const PlotWindowSet& w = CurrentPlotWindows();
  for (CWINPlot* plot : {w.dataPlot, w.residualPlot}) {
    if (!plot) continue;
    Kept k{plot, {}};
    for (int i = 0; i < ScanCurveCount(*plot); ++i) {
      k.colours.push_back(plot->GetCurveColor(i));
      plot->SetCurveColor(i, 0);
    }
    kept_.push_back(std::move(k));
  }
}

// Puts back every kept colour by its curve index, so a Plot drawn inside the object's scope is the
// only one in black and white.
BlackScanCurves::~BlackScanCurves() {
  for (const Kept& k : kept_)
    for (std::size_t i = 0; i < k.colours.size(); ++i)
      k.plot->SetCurveColor(static_cast<int>(i), k.colours[i]);
}

// A shown ad hoc plot takes the place of the data plot: it is rescaled, drawn, and its recorded
// picture copied.
void TXLAWindow::CmCopyDataPlot() {
  AdHocPlotArrays& adHoc = CurrentAdHocPlot();
  if (adHoc.adHocShown && adHoc.adHocPlot) {
    adHoc.adHocPlot->Rescale();
    adHoc.adHocPlot->Plot();
    // Without a recorded picture there is nothing worth copying.
    if (adHoc.adHocPlot->lastMetafile) CopyMetafileToClipboard(&adHoc.adHocPlot->lastMetafile);
    return;
  }
  CWINPlot* plot = CurrentPlotWindows().dataPlot;
  if (!plot) return;
  const char* caption = "Copy Data Plot to Clipboard";
  // The copy may connect the points; afterwards each curve is drawn as the
  // user last chose, not reset to marks.
  std::vector<int> styles;
  // The styles are read before the lines question so that the loop near the end can undo a switch
  // to lines.
  for (int i = 0; i < ScanCurveCount(*plot); ++i) styles.push_back(plot->GetCurveStyle(i));
  if (platform::AskYes(caption, "connect data points with lines?")) SetDataCurveStyles(*plot, kLineStyle);
  if (platform::AskYes(caption, "Paint Black and White?")) {
    // The colours come back as soon as this scope ends, but the screen keeps the black drawing
    // until the final Plot.
    BlackScanCurves black;
    plot->Plot();
  } else {
    plot->Plot();
  }
  // The picture shows what the window shows: the model curves and the
  // other curves drawn over the plot with it.
  platform::MetafileDC overlays;
  DrawDataPlotOverlays(overlays);
  // The overlays are recorded into a metafile of their own, which is deleted once the combined
  // picture is built.
  const platform::HMETAFILE over = overlays.Close();
  const platform::ClipboardPicture picture = PlotAsShownPicture(*plot, over);
  if (over) platform::DeleteMetaFile(over);
  if (picture.metafile) platform::Clipboard().SetPicture(picture);
  for (std::size_t i = 0; i < styles.size(); ++i) plot->SetCurveStyle(static_cast<int>(i), styles[i]);
  plot->Plot();
}

void TXLAWindow::CmCopyResidualsPlot() {
  CWINPlot* plot = CurrentPlotWindows().residualPlot;
  if (!plot) return;
  if (platform::AskYes("Copy Residuals Plot to Clipboard", "Paint Black and White?")) {
    BlackScanCurves black;
    plot->Plot();
  } else {
    plot->Plot();
  }
  // Copies the metafile recorded by the Plot just above, which is the black one when that was
  // chosen.
  CopyMetafileToClipboard(&plot->lastMetafile);
  // The screen keeps the colours.
  plot->Plot();
}

void TXLAWindow::CmCopyResidualsHistogram() {
  PlotWindowSet& w = CurrentPlotWindows();
  if (!w.showHistogram) {
    platform::Tell("Copy Residuals Histogram to Clipboard", "sorry, needs to be switched on in Display menu first",
                   platform::BoxIcon::None);
    return;
  }
  if (!w.histogramPlot) return;
  w.histogramPlot->Plot();
  CopyMetafileToClipboard(&w.histogramPlot->lastMetafile);
}

void TXLAWindow::CmSetRange() {
  const char* caption = "SET DISPLAY RANGE";
  // Any Cancel among the four entries leaves the range unchanged.
  float r1 = 0, r2 = 0, a1 = 0, a2 = 0;
  if (!InputFloat(&r1, 0, false, "smallest r", caption)) return;
  if (!InputFloat(&r2, 0, false, "highest r", caption)) return;
  if (!InputFloat(&a1, 0, false, "smallest absorbance", caption)) return;
  if (!InputFloat(&a2, 0, false, "highest absorbance", caption)) return;
  // Reversed entries are accepted: entering 7.0 and then 6.0 gives the range 6.0 to 7.0.
  if (r1 > r2) std::swap(r1, r2);
  if (a1 > a2) std::swap(a1, a2);
  CWINPlot* plot = CurrentPlotWindows().dataPlot;
  if (!plot) return;
  // The range is pushed before it is applied, so that ShowStoredRange can show it again after a
  // plot toggle.
  PushRangeHistory(DataRange{r1, r2, a1, a2});
  plot->SetRanges(r1, r2, a1, a2);
  plot->Plot();
  CurrentZoomBand().zoomed = 1;
  RedrawPlots(*this);
}

void TXLAWindow::CmFullRange() {
  CWINPlot* plot = CurrentPlotWindows().dataPlot;
  if (!plot) return;
  CurrentZoomBand().dataZoom = 0;
  // A depth of 0 makes ShowStoredRange rescale to all the data instead of using an older zoom.
  RangeHistory.depth = 0;
  plot->RescaleAll();
  plot->Plot();
  RedrawPlots(*this);
}

void TXLAWindow::CmUpdate() { Frame().Invalidate(true); }

namespace {

// Show Data and Show Residuals are twins: the switched plot alone, both
// laid out again, or the other one alone; then the data plot at its range.
void ToggleShownPlot(TXLAWindow& window, std::uint8_t& shown, std::uint8_t otherShown, int item,
                     void (*placeAlone)(), void (*placeOther)()) {
  PlotWindowSet& w = CurrentPlotWindows();
  if (!w.dataPlot) return;
  shown = shown ? 0 : 1;
  window.CheckMenuItem(item, shown != 0);
  // Hiding with the other plot shown gives the other the whole area; hiding with nothing else
  // shown places nothing; showing beside the other lays both out again.
  if (!shown) {
    if (otherShown) placeOther();
  } else if (otherShown) {
    RelayoutAndRedrawPlots();
  } else {
    placeAlone();
  }
  ShowStoredRange(*w.dataPlot);
  RequestRepaint(window);
}

}  // namespace

void TXLAWindow::CmShowResiduals() {
  PlotWindowSet& w = CurrentPlotWindows();
  ToggleShownPlot(*this, w.showResiduals, w.showData, cmd::ShowResiduals, PlaceResidualPlotWindow, PlaceDataPlotWindow);
}

void TXLAWindow::CmShowData() {
  PlotWindowSet& w = CurrentPlotWindows();
  ToggleShownPlot(*this, w.showData, w.showResiduals, cmd::ShowData, PlaceDataPlotWindow, PlaceResidualPlotWindow);
}

void TXLAWindow::CmDataMarkSize() {
  CWINPlot* plot = CurrentPlotWindows().dataPlot;
  if (CurrentScanSet().count <= 0 || !plot) return;
  DataMarkState& marks = DataMarks();
  float v = 0;
  if (!InputFloatEx(nullptr, &v, static_cast<float>(marks.markSize), true,
                    "enter data mark size (-1 for lines):", "enter float"))
    return;
  // Sizes from 0 to 100 are floored, and the symbol is drawn at 1.5 times that: 4.7 gives a mark
  // size of 4 and a symbolSize of 6.
  if (v >= 0 && v <= kLargestMarkSize) {
    marks.markSize = static_cast<int>(std::floor(v));
    plot->symbolSize = static_cast<int>(std::floor(1.5 * marks.markSize));
    if (marks.dataDrawnAsLines) {
      SetDataCurveStyles(*plot, kMarkStyle);
      marks.dataDrawnAsLines = 0;
    }
  } else if (v == -1.0f) {
    SetDataCurveStyles(*plot, kLineStyle);
    marks.dataDrawnAsLines = 1;
  } else if (v == -2.0f || v == -3.0f) {
    SetDataCurveStyles(*plot, v == -2.0f ? 22 : 23);
    marks.dataDrawnAsLines = 0;
  }
  RedrawDataPlot(false);
  RedrawPlots(*this);
}

void TXLAWindow::CmToggleDisplayFlag210() {
  // The flag and the check on menu item 210 flip together.
  std::uint8_t& on = WindowFlags().ScanNameHoverOn;
  on = on ? 0 : 1;
  CheckMenuItem(210, on != 0);
  RequestRepaint(*this);
}
