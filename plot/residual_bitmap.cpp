/*
 * Renders the residuals of the current scan set as a bitmap with one row per scan and one column
 * per radial grid point, then either draws it into a strip above the residual plot or puts it on
 * the clipboard. RenderResidualsBitmap interpolates each scan's residuals onto the shared grid and
 * turns each value into a level from -128 to 127 against the full scale from FullScale.
 * PixelColour then colours that level by the plot windows' black-and-white, continuous and
 * highlight flags. The peak band selection shared through CurrentPeakBand tints the columns inside
 * each scan's chosen radius range when tinting is asked for.
 */
#include "plot/residual_bitmap.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "data/scan_set.h"
#include "fit/rmsd.h"
#include "numerics/arrays.h"
#include "numerics/regrid.h"
#include "platform/clipboard.h"
#include "plot/cwinplot.h"
#include "plot/plot_window_set.h"

using platform::Bitmap;
using platform::COLORREF;

// One selection for the whole program, built on first use; every caller gets the same object.
PeakBandSelection& CurrentPeakBand() {
  static PeakBandSelection band;
  return band;
}

namespace {

// Row i shows the scan that s.order names at index i when that entry exists and is positive;
// otherwise row i shows scan i.
int ScanAt(const ScanSet& s, int i) {
  return static_cast<int>(s.order.size()) > i && s.order[static_cast<size_t>(i)] > 0 ? s.order[static_cast<size_t>(i)]
                                                                                   : i;
}

// Bounds-checked read: an index below zero or past the end gives the fallback, so a scan beyond a
// table reads as null or 0.
template <typename T>
T At(const std::vector<T>& table, int i, T fallback) {
  return i >= 0 && static_cast<size_t>(i) < table.size() ? table[static_cast<size_t>(i)] : fallback;
}


// Amounts subtracted from the red, green and blue channels of a pixel; all zero leaves the colour
// as it is.
struct Tint {
  int r = 0, g = 0, b = 0;
};

int Clamp255(int c) { return std::clamp(c, 0, 255); }

// Level v = floor(128 x / S) in -128..127; a full scale of 0 (or a
// non-finite ratio) shows as level 0 rather than dividing by zero.
int Level(float x, float S, double& ratio) {
  ratio = 0;
  if (S == 0 || !std::isfinite(S)) return 0;
  ratio = static_cast<double>(x) / static_cast<double>(S);
  if (!std::isfinite(ratio)) {
    ratio = 0;
    return 0;
  }
  const double v = std::floor(128.0 * ratio);
  return static_cast<int>(std::clamp(v, -128.0, 127.0));
}

// Colour three-level gives red, white or blue by sign; colour continuous shades from mid-grey
// toward red for positive and toward blue for negative levels; black and white gives white, grey
// or black, or a grey ramp 128 + v. With extreme highlighting a saturated level shows how far past
// full scale the value lies: ratio 1.5 gives e = floor(255 x 0.25) = 63, so RGB(255 - t.r, 192,
// 255).
COLORREF PixelColour(const PlotWindowSet& w, float x, float S, Tint t) {
  double ratio = 0;
  const int v = Level(x, S, ratio);
  if (!w.bitmapBlackWhite) {
    if (!w.bitmapContinuous) return v > 0 ? platform::RGB(255, 0, 0) : v == 0 ? platform::RGB(255, 255, 255)
                                                                              : platform::RGB(0, 0, 255);
    if (v > 0) return platform::RGB(128 + v - t.r, 128 - v - t.g, 128 - v - t.b);
    if (v == 0) return platform::RGB(128 - t.r, 128 - t.g, 128 - t.b);
    return platform::RGB(128 + v - t.r, 128 + v - t.g, 128 - v - t.b);
  }
  if (!w.bitmapContinuous) return v > 0 ? platform::RGB(255, 255, 255) : v == 0 ? platform::RGB(128, 128, 128)
                                                                                 : platform::RGB(0, 0, 0);
  if (w.bitmapHighlightExtremes && v == 127) {
    const int e = static_cast<int>(std::min(255.0, std::floor(255.0 * (ratio - 1) * (ratio - 1))));
    return platform::RGB(Clamp255(255 - t.r), 255 - e, 255);
  }
  // At the negative end e grows with (ratio + 1) squared; a ratio of -2 gives e = 255, a pure red.
  if (w.bitmapHighlightExtremes && v == -128) {
    const int e = static_cast<int>(std::min(255.0, std::floor(255.0 * (ratio + 1) * (ratio + 1))));
    return platform::RGB(e, 0, 0);
  }
  return platform::RGB(Clamp255(128 + v - t.r), Clamp255(128 + v - t.g), Clamp255(128 + v - t.b));
}

// Fluorescence data use three times the RMSD; otherwise the set full scale, or when that is 0 the
// larger magnitude of the residual plot's y limits, e.g. limits -0.02 and 0.05 give 0.05.
float FullScale(const PlotWindowSet& w) {
  if (CurrentDataTypeFlags().fluorescence) return 3.0f * CalcRmsd();
  float S = w.bitmapFullScale;
  if (S == 0 && w.residualPlot) S = std::max(std::fabs(w.residualPlot->yMax), std::fabs(w.residualPlot->yMin));
  return S;
}

}  // namespace

Bitmap RenderResidualsBitmap(bool tint) {
  ScanSet& s = CurrentScanSet();
  // Width covers the grid points from first to last inclusive; height is one row per scan.
  const int W = s.lastGridPoint - s.firstGridPoint + 1;
  const int H = s.count;
  if (W < 1 || H < 1 || !s.grid || s.gridLength < 1) return Bitmap();
  Bitmap bitmap(W, H);
  // The grid is indexed from 1, so the buffer holds gridLength + 1 entries.
  std::vector<float> work(static_cast<size_t>(s.gridLength) + 1, 0.0f);

  // Runs before FullScale, which may read the residual plot's y limits.
  UpdateResidualsPlot(true);
  const PlotWindowSet& w = CurrentPlotWindows();
  const float S = FullScale(w);
  const PeakBandSelection& band = CurrentPeakBand();
  // Columns are drawn only for grid points inside 1..gridLength, while pixel x stays offset from
  // firstGridPoint.
  const int firstGrid = std::max(s.firstGridPoint, 1);
  const int lastGrid = std::min(s.lastGridPoint, s.gridLength);

  for (int i = 1; i <= H; ++i) {
    const int scan = ScanAt(s, i);
    const float* radii = At(s.radii, scan, static_cast<float*>(nullptr));
    const float* residuals = At(s.residuals, scan, static_cast<float*>(nullptr));
    const int points = At(s.points, scan, 0);
    // Cleared per scan so a scan with no radii or residuals, or grid points its data do not reach,
    // shows level 0 instead of the previous scan's values.
    std::fill(work.begin(), work.end(), 0.0f);
    if (radii && residuals && points > 0)
      InterpolateOntoGrid(s.gridLength, s.grid, work.data(), points, radii, residuals);
    const int bandFirst = At(band.first, scan, 0), bandLast = At(band.last, scan, 0);
    // The band's point indices index radii, so both must lie in 1..points; otherwise the row is
    // drawn untinted.
    const bool banded = tint && band.on && radii && bandFirst > 0 && bandLast > 0 && bandFirst <= points &&
                        bandLast <= points;
    for (int j = firstGrid; j <= lastGrid; ++j) {
      // Inside the band the tint lowers red and green by 25 and raises blue by 50 when error
      // propagation is on, and raises red by 50 and lowers the others otherwise.
      Tint t;
      if (banded && s.grid[j] >= radii[bandFirst] && s.grid[j] <= radii[bandLast])
        t = band.errorPropagation ? Tint{25, 25, -50} : Tint{-50, 25, 25};
      bitmap.SetPixel(j - s.firstGridPoint, i - 1, PixelColour(w, work[static_cast<size_t>(j)], S, t));
    }
  }
  return bitmap;
}

void DrawResidualsBitmap(platform::DrawSurface& window) {
  // Tinted, unlike the clipboard copy; an empty result, with no scans or no grid, draws nothing.
  auto bitmap = std::make_shared<const Bitmap>(RenderResidualsBitmap(true));
  if (bitmap->Empty()) return;
  const PlotWindowSet& w = CurrentPlotWindows();
  // Logical coordinates run 0..PlotXStretch x 1000 across and 0..1000 down; with PlotXStretch 1.4
  // and a client 700 pixels wide, u = 700 maps to floor(700 x 700 / 1400) = 350.
  const double cw = window.ClientWidth(), ch = window.ClientHeight();
  const double span = static_cast<double>(PlotXStretch) * 1000.0;
  auto mapX = [&](double u) { return static_cast<int>(std::floor(u * cw / span)); };
  auto mapY = [&](double v) { return static_cast<int>(std::floor(v * ch / 1000.0)); };
  // Width in layout units, less the histogram's width when the histogram is shown.
  const int wl = w.layoutRight - w.layoutLeft - (w.showHistogram ? w.histogramWidth : 0);
  // The same stretch product as the plot rectangles, so the strip lines up
  // with the residual plot's frame.
  const double stretch = static_cast<double>(PlotXStretch);
  const int left = mapX(std::floor(stretch * w.layoutLeft));
  const int width = mapX(std::floor(stretch * wl));
  // The strip fills the rows the residual plot was shifted down by (one
  // screen row per scan in a window 1000 high): it ends where that plot
  // begins and never reaches above the residual area, whatever the
  // window's height or the number of scans.
  const int top = mapY(w.residualTop);
  const int height = mapY(w.residualTop + ResidualBitmapRows()) - top;
  // A window so short that the rows map to under one pixel, e.g. client height 500 with
  // residualTop 480 and one row (240 to 240), gets no strip.
  if (height < 1) return;
  auto dc = window.ClientDC();
  dc->DrawBitmap(left, top, width, height, bitmap);
}

bool CopyResidualsBitmapToClipboard() {
  // The clipboard copy is untinted; the result is whatever SetBitmap reports.
  return platform::Clipboard().SetBitmap(RenderResidualsBitmap(false));
}
