// Recording a whole plot (background, highlight bands, curves, frame, axes,
// colour scale, labels) into a metafile in the 1399 x 1000 plot space, and
// the small marker recorders.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "platform/error_box.h"
#include "platform/user_interface.h"
#include "plot/cwinplot.h"
#include "plot/plot_fonts.h"

using namespace platform;

namespace {

// Records a plot into a metafile whose window extent is the plot space, so that a later replay can
// stretch the picture onto any client area. Plot drives PlotOnce, which fills the background and
// highlight bands and lets RecordCurves, RecordAxes and RecordColourScale draw into the same
// context. PlotOnce then writes the labels and swaps the new metafile in for the old one. The axis
// passes share AxisLogTicks, which is set before each DrawAxis call and reset to 0 after it, and
// PointsOutsideYRange, which is cleared at the start of each recording and read by Plot to decide
// on one rescaled retry. BeginRecording and the marker recorders each hand the caller a separate
// recording.
constexpr int MinorTickLength = 5;
constexpr int LabelGap = 2;
constexpr int MirrorTicks = 1;
// Points outside the y range ask for a rescale and a second recording. The
// rescale either brings them in or cannot (a fixed range), so recording
// more than once more never helps.
constexpr int kMaxReplots = 1;

// A tick's number into buffer; its count of characters.
int TickLabel(char (&buffer)[25], const CVector& ticks, int k, bool pow10, float scale) {
  // Zeroed first, so the at most 20 characters the formatter may write are always followed by a
  // terminator within the 25.
  std::memset(buffer, 0, sizeof buffer);
  if (pow10)
    ticks.FormatPow10Element(k, buffer, 20, scale);
  else
    ticks.FormatScaledElement(k, buffer, 20, scale);
  return static_cast<int>(std::strlen(buffer));
}

}  // namespace

// A fresh recording context whose logical extent is the whole plot space; every coordinate drawn
// into it is in that space.
std::unique_ptr<MetafileDC> CWINPlot::OpenRecording() {
  auto dc = std::make_unique<MetafileDC>();
  dc->SetWindowExt(PlotSpaceWidth(), PlotSpaceHeight());
  return dc;
}

int CWINPlot::YLabelWidth() const {
  CVector* ticks = nullptr;
  // The tick pass must match the y pass of RecordAxes (same log mode and range), or the measured
  // width would belong to other numbers; AxisLogTicks is reset right after so it affects only this
  // DrawAxis call.
  AxisLogTicks = (yAxisOption || logY) ? 1 : 0;
  if (logY)
    DrawAxis(1, std::log10(yMin), std::log10(yMax), &ticks);
  else
    DrawAxis(1, yMin, yMax, &ticks);
  AxisLogTicks = 0;
  int widest = 0;
  char buffer[25];
  // No tick vector gives width 0.
  for (int k = 0; ticks && k < static_cast<int>(ticks->count); ++k) {
    std::memset(buffer, 0, sizeof buffer);
    if (logY)
      ticks->FormatPow10Element(k, buffer, 20, valueFactor);
    else
      ticks->FormatScaledElement(k, buffer, 20, valueFactor);
    // Measured with the same call and second argument that RecordAxes uses to decide whether a
    // right-hand number fits, so the two agree.
    widest = std::max(widest, AxisNumberWidth(buffer, 53));
  }
  delete ticks;
  return widest;
}

// Narrows the plot rectangle from the right until the mirrored y numbers end at least 2 units
// inside the plot space. It does nothing when those numbers are not drawn (narrow margins, no y
// title, compact axes) or when the rectangle is empty.
void CWINPlot::KeepRightLabelsInside() {
  if (!MirrorTicks || narrowMargins || !showYAxisTitle || compactAxes || plotRight <= plotLeft) return;
  const int end = plotRight + PlotFrameMargin + LabelGap + YLabelWidth();
  // Example: labels ending at 1405 in a 1399-wide space give over = 1405 - 1397 = 8.
  const int over = end - (PlotSpaceWidth() - 2);
  if (over <= 0) return;
  // Layout units, rounded up: the rectangle is kept in them.
  const int inLayout = static_cast<int>(std::ceil(over / static_cast<double>(PlotXStretch))) + 1;
  const int left = static_cast<int>(std::lround(plotLeft / static_cast<double>(PlotXStretch)));
  const int right = static_cast<int>(std::lround(plotRight / static_cast<double>(PlotXStretch))) - inLayout;
  // Refused when fewer than 100 layout units of width would remain; the labels then stay as they
  // are.
  if (right - left < 100) return;
  const int xFixed = xRangeFixed, yFixed = yRangeFixed;
  const float x0 = xMin, x1 = xMax, y0 = yMin, y1 = yMax;
  SetPlotRect(plotTop, left, plotBottom, right);
  // The ranges stay as they were; only the rectangle is narrower.
  xMin = x0;
  xMax = x1;
  yMin = y0;
  yMax = y1;
  xRangeFixed = xFixed;
  yRangeFixed = yFixed;
  // The pixel mapping is rebuilt from the restored ranges and the narrower rectangle.
  ComputeTransforms();
}

bool CWINPlot::Plot() {
  // A picture nobody will see: large data sets spent a fifth of an
  // unattended run on recording them.
  if (platform::DrawingUnseen()) return curveCount != 0;
  bool ok = PlotOnce();
  // At most kMaxReplots further recordings, and only after a successful one that left points
  // outside the y range while at least one axis may still be rescaled; a failed recording ends the
  // loop and its false is returned.
  for (int again = 0; ok && again < kMaxReplots && PointsOutsideYRange == 1 && (!xRangeFixed || !yRangeFixed);
       ++again) {
    Rescale();
    ok = PlotOnce();
  }
  return ok;
}

bool CWINPlot::PlotOnce() {
  // Without curves nothing is recorded and the previous metafile stays.
  if (curveCount == 0) return false;
  if (!AxisFont) CreatePlotFonts();
  // Cleared here so that only the curves of this recording can set it; Plot reads it afterwards.
  PointsOutsideYRange = 0;
  auto rec = OpenRecording();
  DrawContext& dc = *rec;
  // The stock brush and pen are selected first only to capture the objects the context starts
  // with; these are put back before the created objects are deleted at the end.
  HGDIOBJ oldBrush = dc.SelectObject(GetStockObject(NULL_BRUSH));
  HGDIOBJ oldPen = dc.SelectObject(GetStockObject(BLACK_PEN));
  HGDIOBJ oldFont = dc.CurrentFont();
  // No outline while the background and bands are filled.
  dc.SelectObject(GetStockObject(NULL_PEN));
  HBRUSH background = CreateSolidBrush(backgroundColor);
  dc.SelectObject(background);

  if (fillBackground) dc.Rectangle(frameLeft, frameBottom, frameRight, frameTop);

  std::vector<HBRUSH> bandBrushes;
  // Band slots are read from index 1 up to highlightCount, bounded by the vector's size, and empty
  // slots are skipped; each band spans its two x values over the full plot height.
  for (int j = 1; j <= highlightCount && static_cast<size_t>(j) < highlightIndices.size(); ++j) {
    const CVector* band = highlightIndices[static_cast<size_t>(j)];
    if (!band) continue;
    HBRUSH brush = CreateSolidBrush(0xe6fae6);
    // Brushes are kept until the end: the last one may still be selected for the frame below, and
    // a selected GDI object must not be deleted.
    bandBrushes.push_back(brush);
    dc.SelectObject(brush);
    dc.Rectangle(ToPixelX(band->GetAt(0)), plotBottom, ToPixelX(band->GetAt(1)), plotTop);
  }

  const bool drewCurve = RecordCurves(dc);
  // The frame's interior takes the brush then in force: hollow after curves.
  dc.SelectObject(drewCurve ? GetStockObject(NULL_BRUSH) : (bandBrushes.empty() ? background : bandBrushes.back()));

  // Width 0 gives a one-pixel line in any mapping; frameColor also colours the tick numbers below.
  HPEN framePen = CreatePen(PS_SOLID, 0, frameColor);
  dc.SelectObject(framePen);
  dc.Rectangle(plotLeft, plotBottom, plotRight, plotTop);

  dc.SetBkColor(backgroundColor);
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(frameColor);
  dc.SetTextAlign(TA_CENTER | TA_TOP);
  dc.SelectObject(AxisFont);
  // RecordAxes returns w, an estimate of the widest y number as font height times characters, and
  // leftNumbers, its measured width. w places the annotations and widens frameLeft; leftNumbers
  // places the y label.
  int w = 0;
  int leftNumbers = 0;  // the widest number left of the y axis
  RecordAxes(dc, w, leftNumbers);

  // colour scale of the extra values
  if (!suppressCurves && hasExtraData && showColorBar) RecordColourScale(dc);

  // labels and annotations
  dc.SelectObject(LabelFont);
  dc.SetTextAlign(TA_CENTER | TA_TOP);
  if (!frameBottomAtPlot && hasXLabel)
    dc.TextOut(static_cast<int>(plotLeft + (plotRight - plotLeft) * 0.5),
               plotBottom + PlotFrameMargin + AxisFontHeight + LabelGap + xLabelOption, xLabel);
  dc.SetTextAlign(TA_RIGHT | TA_BASELINE);
  // Annotations are right-aligned left of the y numbers, on the baselines of the plot's bottom and
  // top edges.
  const int xa = plotLeft - w / 2 - PlotFrameMargin - yLabelOption;
  if (hasAnnotation1) dc.TextOut(xa, plotBottom, annotation1);
  if (hasAnnotation2) dc.TextOut(xa, plotTop, annotation2);
  if (hasYLabel) {
    // Left of the axis numbers with a gap, and no longer than the plot is
    // high: a long label (the Mwapp forms) in a smaller font.
    const int xy = std::min(xa, plotLeft - PlotFrameMargin - 3 * LabelGap - leftNumbers - yLabelOption);
    // Length is estimated as 0.55 font heights per character. Example: 40 characters at height 20
    // give 440, so in a plot 300 high the height becomes max(11, 20*300/440) = 13.
    const int length = static_cast<int>(yLabel.size()) * LabelFontHeight * 55 / 100;
    const int high = plotBottom - plotTop;
    const int height = length > high && high > 0 ? std::max(11, LabelFontHeight * high / length) : LabelFontHeight;
    dc.SetTextAlign(TA_BOTTOM | TA_CENTER);
    dc.SelectObject(VerticalLabelFontOfHeight(height));
    dc.TextOut(xy, static_cast<int>(plotBottom + (plotTop - plotBottom) * 0.5), yLabel);
    dc.SetTextAlign(TA_CENTER);
  }
  if (hasAnnotation3) {
    dc.SetTextAlign(TA_CENTER);
    dc.SelectObject(TitleFont);
    // Centred above the frame, shifted left by annotation3Option and down by optionValue.
    dc.TextOut(static_cast<int>(plotLeft + (plotRight - plotLeft) * 0.5 - annotation3Option),
               plotTop - TitleFontHeight - LabelGap + optionValue, annotation3);
  }

  // The frame grows to the left so that the y numbers, by the estimate w, stay inside it; it never
  // shrinks here.
  if (plotLeft - PlotFrameMargin - 10 - w < frameLeft) frameLeft = plotLeft - PlotFrameMargin - 10 - w;
  // Narrow margins override this with a frame 5 units outside the plot on both sides.
  if (narrowMargins) {
    frameLeft = plotLeft - 5;
    frameRight = plotRight + 5;
  }

  // The original objects are restored before any created object is deleted.
  dc.SelectObject(oldPen);
  dc.SelectObject(oldBrush);
  dc.SelectObject(oldFont);
  DeleteObject(background);
  DeleteObject(framePen);
  for (HBRUSH b : bandBrushes) DeleteObject(b);
  HMETAFILE mf = rec->Close();
  // On a failed close the previous metafile and its ownership stay.
  if (!mf) return false;
  // The old picture is freed only when this plot owns it; the new one is always owned.
  if (lastMetafile && ownsMetafile) DeleteMetaFile(lastMetafile);
  lastMetafile = mf;
  ownsMetafile = 1;
  return true;
}

// Draws every curveStep-th curve, starting with curve 0, and reports whether any was drawn; with
// suppressCurves nothing is drawn and false is returned.
bool CWINPlot::RecordCurves(DrawContext& dc) {
  bool drewCurve = false;
  if (!suppressCurves) {
    // The curves end at the frame: a zoom leaves points and symbols beside it.
    const bool framed = plotRight > plotLeft && plotBottom > plotTop;
    if (framed) {
      dc.SaveDC();
      // Right and bottom edges of a clip rectangle are excluded, hence the +1 so that the frame
      // line itself can still be drawn.
      dc.IntersectClipRect(plotLeft, plotTop, plotRight + 1, plotBottom + 1);
    }
    // A step below 1 counts as 1. Example step 3: the counter starts at 3, so curve 0 is drawn,
    // curves 1 and 2 are skipped while the counter climbs back to 3, and curve 3 is drawn next.
    const int step = std::max(curveStep, 1);
    int counter = step;
    for (int i = 0; i < curveCount; ++i) {
      if (counter != step) {
        ++counter;
        continue;
      }
      counter = 1;
      DrawCurve(dc, i);
      drewCurve = true;
    }
    // RestoreDC(-1) pops the state saved above, which removes the clip before the frame is drawn.
    if (framed) dc.RestoreDC(-1);
  }
  return drewCurve;
}

// Each axis is done in two passes, major ticks (1) then minor ticks (0), and only major ticks get
// numbers. w and leftNumbers are only ever raised, so the caller's starting values are their
// floor.
void CWINPlot::RecordAxes(DrawContext& dc, int& w, int& leftNumbers) {
  char buffer[25];

  // x axis
  for (int major = 1; major >= 0; --major) {
    // Log axes get their ticks in log10 units; positions are converted back with pow(10, t) before
    // mapping to pixels.
    AxisLogTicks = (xAxisOption || logX) ? 1 : 0;
    CVector* ticks = nullptr;
    if (logX)
      DrawAxis(major, std::log10(xMin), std::log10(xMax), &ticks);
    else
      DrawAxis(major, xMin, xMax, &ticks);
    AxisLogTicks = 0;
    // Major ticks are PlotFrameMargin long, minor ones MinorTickLength.
    const int len = major ? PlotFrameMargin : MinorTickLength;
    for (int k = 0; k < static_cast<int>(ticks->count); ++k) {
      const float t = ticks->data[k];
      const int px = logX ? ToPixelX(std::pow(10.0f, t)) : ToPixelX(t);
      // With frameBottomAtPlot no ticks or numbers are drawn along the bottom; only the mirrored
      // top ticks remain.
      if (!frameBottomAtPlot) {
        dc.MoveTo(px, plotBottom);
        dc.LineTo(px, plotBottom + len);
        if (major && !compactAxes) {
          // x numbers are unscaled (factor 1); the y numbers below use valueFactor.
          TickLabel(buffer, *ticks, k, logX, 1.0f);
          dc.TextOut(px, plotBottom + PlotFrameMargin + LabelGap, buffer);
        }
      }
      // Top ticks point outward and, with framePlotOption, also inward.
      if (MirrorTicks) {
        dc.MoveTo(px, plotTop);
        dc.LineTo(px, plotTop - len);
        if (framePlotOption) {
          dc.MoveTo(px, plotTop);
          dc.LineTo(px, plotTop + len);
        }
      }
    }
    delete ticks;
  }

  // y axis
  if (!narrowMargins) {
    for (int major = 1; major >= 0; --major) {
      AxisLogTicks = (yAxisOption || logY) ? 1 : 0;
      CVector* ticks = nullptr;
      if (logY)
        DrawAxis(major, std::log10(yMin), std::log10(yMax), &ticks);
      else
        DrawAxis(major, yMin, yMax, &ticks);
      AxisLogTicks = 0;
      // Major y numbers are right-aligned against the tick; the baseline is lowered by a third of
      // the font height to centre each number on its tick.
      if (major) dc.SetTextAlign(TA_RIGHT | TA_BASELINE);
      const int len = major ? PlotFrameMargin : MinorTickLength;
      for (int k = 0; k < static_cast<int>(ticks->count); ++k) {
        const float t = ticks->data[k];
        const int py = logY ? ToPixelY(std::pow(10.0f, t)) : ToPixelY(t);
        dc.MoveTo(plotLeft, py);
        dc.LineTo(plotLeft - len, py);
        if (major) {
          const int chars = TickLabel(buffer, *ticks, k, logY, valueFactor);
          // w takes font height per character as the width, a cruder figure than the
          // AxisNumberWidth measure kept in leftNumbers.
          w = std::max(w, AxisFontHeight * chars);
          if (!compactAxes) {
            dc.TextOut(plotLeft - PlotFrameMargin - LabelGap, py + AxisFontHeight / 3, buffer);
            leftNumbers = std::max(leftNumbers, AxisNumberWidth(buffer));
          }
        }
        // Mirrored ticks on the right point outward.
        if (MirrorTicks) {
          dc.MoveTo(plotRight, py);
          dc.LineTo(plotRight + len, py);
          // A number that the window's edge would cut ("1000" read as
          // "100") is left out: the left axis shows it.
          const bool fits = plotRight + PlotFrameMargin + LabelGap + AxisNumberWidth(buffer, 53) <= PlotSpaceWidth();
          // Right-hand numbers also need showYAxisTitle; alignment is switched to left for them
          // and back to right for the next left number.
          if (major && showYAxisTitle && !compactAxes && fits) {
            dc.SetTextAlign(TA_LEFT | TA_BASELINE);
            dc.TextOut(plotRight + PlotFrameMargin + LabelGap, py + AxisFontHeight / 3, buffer);
            dc.SetTextAlign(TA_RIGHT | TA_BASELINE);
          }
        }
      }
      delete ticks;
    }
  }
}

// Draws the colour bar right of the plot as m overlapping strips from bottom to top and outlines
// it. It then adds the captions and, when the value range is not empty, ticks and numbers on the
// bar's right edge.
void CWINPlot::RecordColourScale(DrawContext& dc) {
  char buffer[25];
  const int bw = 10;
  const int x0 = plotRight + colorBarOffset;
  // About one strip per 10 units of plot height, and at least 2 so that m - 1 below is never 0.
  // Example: a plot 200 high gives m = 21.
  int m = (plotBottom - plotTop) / 10 + 1;
  if (m == 1) m = 2;
  for (int k = 1; k <= m; ++k) {
    // Strip k takes the colour of the fraction k/m, so the bottom strip gets 1/m and the top strip
    // 1.
    const COLORREF c = ColorForValue(static_cast<float>(k) / static_cast<float>(m));
    HPEN pen = CreatePen(PS_SOLID, 0, c);
    HBRUSH brush = CreateSolidBrush(c);
    HGDIOBJ op = dc.SelectObject(pen);
    HGDIOBJ ob = dc.SelectObject(brush);
    // Strip centres run linearly from plotBottom - bw at k = 1 to plotTop + bw at k = m. Each
    // strip is 10 high about its centre, and the last one reaches up to plotTop.
    const int yk = static_cast<int>(std::floor(static_cast<double>(plotTop + 2 * bw - plotBottom) * (k - 1) /
                                               static_cast<double>(m - 1))) +
                   plotBottom - bw;
    if (k < m)
      dc.Rectangle(x0, yk - 5, x0 + 2 * bw + 1, yk + 5);
    else
      dc.Rectangle(x0, plotTop, x0 + 2 * bw + 1, yk + 5);
    dc.SelectObject(op);
    dc.SelectObject(ob);
    DeleteObject(pen);
    DeleteObject(brush);
  }
  HGDIOBJ op = dc.SelectObject(GetStockObject(BLACK_PEN));
  dc.MoveTo(x0 - 1, plotBottom - 1);
  dc.LineTo(x0 + 2 * bw, plotBottom - 1);
  dc.LineTo(x0 + 2 * bw, plotTop);
  dc.LineTo(x0 - 1, plotTop);
  dc.LineTo(x0 - 1, plotBottom - 1);
  dc.SelectObject(op);
  if (hasCaption2) {
    dc.SetTextAlign(TA_LEFT | TA_BASELINE);
    const int cx = x0 + 2 + 2 * bw + annotation3Option + caption2Value;
    dc.TextOut(cx, plotBottom + 5, caption2A);
    dc.TextOut(cx, plotTop + 5, caption2B);
    dc.SetTextAlign(TA_RIGHT | TA_BASELINE);
  }
  if (hasCaption3) {
    dc.SetTextAlign(TA_LEFT | TA_BASELINE);
    dc.TextOut(plotRight + colorBarOffset + caption3X, plotTop - 5 + caption3Y, caption3Text);
    dc.SetTextAlign(TA_RIGHT | TA_BASELINE);
  }
  // Without an explicit scale the bar runs from 0 to extraMax.
  const float lo = hasExtraScale ? extraScaleLow : 0.0f;
  const float hi = hasExtraScale ? extraScaleHigh : extraMax;
  // Equal ends would make the tick mapping divide by zero, so no ticks are drawn then.
  if (showColorBarTicks && hi != lo) {
    AxisLogTicks = 0;
    for (int major = 1; major >= 0; --major) {
      CVector* ticks = nullptr;
      DrawAxis(major, lo, hi, &ticks);
      const int len = major ? PlotFrameMargin : MinorTickLength;
      for (int k = 0; k < static_cast<int>(ticks->count); ++k) {
        const float t = ticks->data[k];
        // Linear map of a tick value onto the bar: lo at plotBottom, hi at plotTop.
        const int py = PixelTrunc(plotBottom - static_cast<double>(plotBottom - plotTop) * (t - lo) / (hi - lo));
        dc.MoveTo(x0 + 2 * bw, py);
        dc.LineTo(x0 + 2 * bw + len, py);
        if (major) {
          TickLabel(buffer, *ticks, k, false, valueFactor);
          dc.SetTextAlign(TA_LEFT | TA_BASELINE);
          dc.TextOut(x0 + 2 * bw + PlotFrameMargin + LabelGap, py + AxisFontHeight / 3, buffer);
        }
      }
      delete ticks;
    }
  }
}

// Draws f over the current x range as a polyline through n points at x = xMin + k/n of the range,
// for k = 0 .. n-1; for example, n = 4 samples 0, 1/4, 1/2 and 3/4 of the range. Nothing is drawn
// for a null f or for n < 1.
void CWINPlot::PlotFunction(DrawContext& dc, float (*f)(float), int n, COLORREF color) const {
  if (curveCount == 0) {
    ErrorBox("Plot function without data not yet implemented");
    return;
  }
  if (!f || n < 1) return;
  HPEN pen = CreatePen(PS_SOLID, 0, color);
  HGDIOBJ old = dc.SelectObject(pen);
  dc.MoveTo(ToPixelX(xMin), ToPixelY(f(xMin)));
  for (int k = 1; k <= n - 1; ++k) {
    const float x = xMin + (xMax - xMin) * static_cast<float>(k) / static_cast<float>(n);
    dc.LineTo(ToPixelX(x), ToPixelY(f(x)));
  }
  dc.SelectObject(old);
  DeleteObject(pen);
}

// Starts a recording for a caller who draws the rest. When fillBackground is set the background is
// filled with a black outline, and only the context is returned.
std::unique_ptr<MetafileDC> CWINPlot::BeginRecording() const {
  auto dc = OpenRecording();
  dc->SelectObject(GetStockObject(BLACK_PEN));
  HBRUSH brush = CreateSolidBrush(backgroundColor);
  HGDIOBJ old = dc->SelectObject(brush);
  if (fillBackground) dc->Rectangle(frameLeft, frameBottom, frameRight, frameTop);
  // The brush is not left behind: the caller owns only the context.
  dc->SelectObject(old);
  DeleteObject(brush);
  return dc;
}

namespace {

// Records one drawing with a pen and a brush of the given colour in force and returns the closed
// metafile; both objects are deselected before they are deleted.
HMETAFILE RecordWith(COLORREF color, const std::function<void(DrawContext&)>& draw) {
  MetafileDC dc;
  dc.SetWindowExt(PlotSpaceWidth(), PlotSpaceHeight());
  HPEN pen = CreatePen(PS_SOLID, 0, color);
  HBRUSH brush = CreateSolidBrush(color);
  HGDIOBJ op = dc.SelectObject(pen);
  HGDIOBJ ob = dc.SelectObject(brush);
  draw(dc);
  dc.SelectObject(op);
  dc.SelectObject(ob);
  DeleteObject(pen);
  DeleteObject(brush);
  return dc.Close();
}

}  // namespace

HMETAFILE CWINPlot::RecordMarker(float x, COLORREF color) const {
  const int px = ToPixelX(x);
  // The line runs from 2 above the bottom edge to 1 below the top edge, inside the frame; the
  // lambda runs within RecordWith, so capturing px by reference is enough.
  return RecordWith(color, [&](DrawContext& dc) {
    dc.MoveTo(px, plotBottom - 2);
    dc.LineTo(px, plotTop + 1);
  });
}

// Same span as RecordMarker, but dotted.
HMETAFILE CWINPlot::RecordDashedMarker(float x, COLORREF color) const {
  const int px = ToPixelX(x);
  return RecordWith(color, [&](DrawContext& dc) { DrawDottedSegment(dc, px, plotBottom - 2, px, plotTop + 1); });
}

HMETAFILE CWINPlot::RecordDashedFrame(COLORREF color) const {
  return RecordWith(color, [&](DrawContext& dc) {
    // Each edge is drawn three times, at offsets -1, 0 and +1, giving a dotted frame three units
    // thick.
    for (int x : {plotLeft, plotLeft - 1, plotLeft + 1}) DrawDottedSegment(dc, x, plotBottom, x, plotTop);
    for (int x : {plotRight, plotRight - 1, plotRight + 1}) DrawDottedSegment(dc, x, plotBottom, x, plotTop);
    for (int y : {plotBottom, plotBottom - 1, plotBottom + 1}) DrawDottedSegment(dc, plotLeft, y, plotRight, y);
    for (int y : {plotTop, plotTop - 1, plotTop + 1}) DrawDottedSegment(dc, plotLeft, y, plotRight, y);
  });
}
