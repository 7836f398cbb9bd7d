// Drawing one curve of a plot into a device context: visible runs,
// connecting lines, symbols, value labels, error bars and colouring by
// extra values.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "numerics/arrays.h"
#include "numerics/random.h"
#include "numerics/upper_envelope.h"
#include "plot/curve_strokes.h"
#include "plot/cwinplot.h"

using namespace platform;
using namespace curve_strokes;

// Builds or reuses a 1-based mask whose entry j holds a point number from 1 to `to`, which
// DrawCurve reads back as index entry minus one. A mask of a different count is rebuilt as the
// identity 1..to and passed to RandomSelectFraction2 with 0.8. A mask of the same count is kept
// and passed to RandomSelectFraction with 0.1 over entries from+1..to.
void CWINPlot::ThinPoints(int from, int to) {
  // A curve with no points leaves the mask and its count untouched.
  if (to < 1) return;
  if (thinMaskCount != to) {
    thinMask.clear();
    thinMaskCount = 0;
  }
  if (!thinMask.empty()) {
    RandomSelectFraction(thinMask.data(), from + 1, to, 0.1f);
  } else {
    thinMask.resize(static_cast<size_t>(to) + 1);
    for (int k = 1; k <= to; ++k) thinMask[static_cast<size_t>(k)] = k;
    thinMaskCount = to;
    RandomSelectFraction2(thinMask.data(), from + 1, to, 0.8f);
  }
}

// Where one point of a curve is drawn, the point before it in its run, and
// the pens of the curve.
struct CWINPlot::CurvePoint {
  int i, k, n;  // curve, point, points drawn
  int px, py, qx, qy, y0;  // pixels of the point, of the one before, of y = 0
  // On the first point of a run the previous-point pixels equal the point's own, so styles that
  // draw from q to p draw nothing there. Grey points are those left at 0 in greyMask.
  bool firstOfRun, grey;
  // The pens belong to DrawCurve, which deletes them after the curve is drawn; pointPen is 0
  // unless the point is coloured by its extra value.
  HPEN curvePen, whitePen, greyPen, pointPen;
};

void CWINPlot::DrawCurve(DrawContext& dc, int i) {
  if (i < 0 || i >= curveCount) return;
  const CCurve* c = curves[static_cast<size_t>(i)];
  if (!c || !c->x || !c->y) return;
  const CVector& X = *c->x;
  const CVector& Yv = *c->y;
  int n = static_cast<int>(std::min(X.count, Yv.count));
  int from = 0;
  if (curveRangeSet[static_cast<size_t>(i)]) {
    const int to = curveTo[static_cast<size_t>(i)];
    // The unsigned compare ignores a negative end. For example, with n = 100, an end of 49 gives n
    // = 50 and an end of 200 leaves n alone, while an end of -1 makes n = 0 and nothing is drawn.
    if (static_cast<unsigned>(to + 1) < static_cast<unsigned>(n)) n = to + 1;
    // A start is taken only when it lies in 0..X.count-1; a negative one wraps to a large unsigned
    // value and is rejected.
    if (static_cast<unsigned>(curveFrom[static_cast<size_t>(i)]) < X.count) from = curveFrom[static_cast<size_t>(i)];
  }
  if (n <= 0) return;
  // A start beyond the cut end, say 60 with n = 50, falls back to drawing from point 0.
  if (from >= n) from = 0;
  DrawColourKey(dc);

  int style = GetCurveStyle(i);
  const COLORREF colour = GetCurveColor(i);
  HPEN curvePen = CreatePen(PS_SOLID, 0, colour);
  HPEN whitePen = CreatePen(PS_SOLID, 0, 0xffffff);
  HBRUSH curveBrush = CreateSolidBrush(colour);
  HPEN greyPen = CreatePen(PS_SOLID, 0, greyColor);
  HGDIOBJ oldPen = dc.SelectObject(curvePen);
  // Style 15 draws its circles with the hollow brush, the other styles fill with the curve colour.
  HGDIOBJ curveFill = style == 15 ? GetStockObject(NULL_BRUSH) : curveBrush;
  HGDIOBJ oldBrush = dc.SelectObject(curveFill);
  // A logarithmic y axis has no pixel for 0, so bars and sticks start offPlotDistance from
  // plotBottom instead.
  const int y0 = logY ? plotBottom - offPlotDistance : ToPixelY(0.0f);

  // The polygon covers points 0..n-1 and ignores the start, the axis ranges, thinning and the
  // step.
  if (style == 20) {
    std::vector<Point> polygon;
    polygon.reserve(static_cast<size_t>(n));
    for (int p = 0; p < n; ++p) polygon.push_back({ToPixelX(X.data[p]), ToPixelY(Yv.data[p])});
    dc.Polygon(polygon);
  } else {
    if (curveSetOption && style != 0 && !curveNames[static_cast<size_t>(i)].empty()) {
      dc.MoveTo(plotLeft + 5, plotTop + 20 * i + 5);
      dc.SetTextAlign(TA_UPDATECP);
      COLORREF oldText = dc.SetTextColor(colour);
      dc.TextOut(plotLeft + 5, plotTop + 20 * i + 5, curveNames[static_cast<size_t>(i)]);
      dc.SetTextColor(oldText);
    }
    dc.MoveTo(ToPixelX(X.data[from]), ToPixelY(Yv.data[from]));
    bool run = false;
    int px = 0, py = 0, qx = 0, qy = 0;
    const bool onExtra = hasExtraData && extraDataCurve == i && extraData;
    if (onExtra && extraDataCount > 0) {
      // extraMax is kept as member state: it scales colours below and the envelopes, which divide
      // by it.
      extraMax = extraData[0];
      for (int k = 1; k < extraDataCount; ++k) extraMax = std::max(extraMax, extraData[k]);
    }
    float xprev = X.data[from];
    // The counter starts equal to the step so the first point is drawn. With a step of 3, points
    // from, from+3, from+6 are drawn and the two between each pair are skipped.
    int counter = std::max(curveStep, 1);
    const int step = std::max(curveStep, 1);
    if (thinEnabled) ThinPoints(from, n);
    for (int p = from; p < n; ++p) {
      int k = p;
      // The step counts loop positions p, while the point read is k from the thinning mask.
      if (thinEnabled && thinMaskCount > 0 && static_cast<size_t>(p) + 1 < thinMask.size()) {
        k = thinMask[static_cast<size_t>(p) + 1] - 1;
        if (k < 0 || k >= n) k = p;  // a mark outside the curve is never read
      }
      if (counter != step) {
        ++counter;
        continue;
      }
      counter = 1;

      HPEN pointPen = 0;
      HBRUSH pointBrush = 0;
      if (onExtra && k < extraDataCount) {
        const float e = extraData[k];
        // Values that are all 0 (a distribution an exact fit left empty)
        // stand at the low end: in the curve's own colour they read as a
        // wall at the maximum.
        float f = hasExtraScale    ? (e - extraScaleLow) / (extraScaleHigh - extraScaleLow)
                  : extraMax != 0 ? e / extraMax
                                   : 0.0f;
        // With a fixed scale of 2..6, a value of 5 gives f = 0.75; values outside the scale are
        // clamped to 0 or 1.
        f = std::clamp(f, 0.0f, 1.0f);
        // The missing marker -1 is set after clamping, so ColorForValue gets -1 only for missing
        // values when one of the missing-value ramps is on.
        if ((rampBlackForMissing || rampWhiteForMissingB || rampWhiteForMissingA) && e == -1.0f) f = -1.0f;
        pointPen = CreatePen(PS_SOLID, 0, ColorForValue(f));
        pointBrush = CreateSolidBrush(ColorForValue(f));
        dc.SelectObject(pointPen);
        dc.SelectObject(pointBrush);
      }

      const float x = X.data[k], y = Yv.data[k];
      // The flag is only ever set here, never cleared, so it reports any point of any drawn curve
      // that fell outside the y range.
      if ((xRangeFixed == 0 || (xMin <= x && x <= xMax)) && !(onExtra && hasYRange) && (y > yMax || y < yMin) &&
          (hideMarked == 0 || (k < greyMaskCount && greyMask[static_cast<size_t>(k) + 1] != 0)))
        PointsOutsideYRange = 1;

      const bool grey = greyMaskCount > 0 && k < greyMaskCount && greyMask[static_cast<size_t>(k) + 1] == 0;
      // Grey points change the shared style and symbolSize, so both are saved and restored below.
      // Otherwise the grey style would carry over to the following points.
      const int keptStyle = style, keptSize = symbolSize;
      if (grey) {
        dc.SelectObject(greyPen);
        style = greyValue;
        symbolSize = greySymbolSize;
      }

      const bool inY = yMin <= y && y <= yMax, inX = xMin <= x && x <= xMax;
      // A zero on a logarithmic axis still counts as visible when the other coordinate is in
      // range. In y-range mode only x has to be in range.
      const bool visible = (inY && inX) || (inY && ((logX && x == 0) || (logY && y == 0))) ||
                           (inX && onExtra && hasYRange);
      if (!visible) {
        // Breaking the run makes the next visible point start with MoveTo, so no line is drawn
        // across the gap.
        run = false;
      } else {
        if (run) {
          qx = px;
          qy = py;
        }
        px = ToPixelX(x);
        py = ToPixelY(y);
        if (onExtra && hasYRange && (run || style != 0)) {
          // Maps y linearly from yRangeLow..yRangeHigh onto plotBottom..plotTop, pinning values
          // outside to the edges. For example, with a range of 0..10, y = 5 lands halfway between
          // plotBottom and plotTop.
          if (y <= yRangeLow)
            py = plotBottom;
          else if (y >= yRangeHigh)
            py = plotTop;
          else
            py = PixelTrunc((y - yRangeLow) / (yRangeHigh - yRangeLow) * (plotTop - plotBottom) + plotBottom);
        }
        const bool firstOfRun = !run;
        if (!run) {
          run = true;
          qx = px;
          qy = py;
          dc.MoveTo(px, py);
        } else {
          bool line = style == -1 || (connectPoints && style != 0 && style != 14 && style != 21 && !onExtra);
          // With dcOption3 set, a step back in x breaks the line. xprev is updated for every point
          // the step lets through, visible or not.
          if (line && x < xprev && dcOption3) line = false;
          if (line)
            dc.LineTo(px, py);
          else
            dc.MoveTo(px, py);
        }
        const bool noSymbol = rampWhiteForMissingA && extraData && k < extraDataCount && extraData[k] == -1.0f;
        if (!noSymbol)
          DrawCurveSymbol(dc, style, {i, k, n, px, py, qx, qy, y0, firstOfRun, grey, curvePen, whitePen, greyPen, pointPen});

        // Error bars: the attached vectors hold the bar ends as values.
        for (int which = 0; which < 2; ++which) {
          // The value at point k of the attached vector is converted with ToPixelY for both
          // tables. A short crossbar of width 2*ErrorBarHalfWidth is drawn there, joined to the
          // point by a vertical segment.
          const auto& table = which == 0 ? extraXVectors : extraYVectors;
          const bool has = which == 0 ? hasExtraX : hasExtraY;
          if (!has || static_cast<size_t>(i) >= table.size() || !table[static_cast<size_t>(i)]) continue;
          const int yv = ToPixelY(table[static_cast<size_t>(i)]->GetAt(k));
          Segment(dc, px - ErrorBarHalfWidth, yv, px + ErrorBarHalfWidth, yv);
          Segment(dc, px, yv, px, py);
        }
      }

      if (grey) {
        style = keptStyle;
        symbolSize = keptSize;
        dc.SelectObject(curvePen);
      }
      // The curve's pen and fill are selected back before the point's pen and brush are deleted,
      // so no deleted object stays selected.
      if (pointPen) {
        dc.SelectObject(curvePen);
        dc.SelectObject(curveFill);
        DeleteObject(pointPen);
        DeleteObject(pointBrush);
      }
      xprev = x;
    }

    // Envelopes of the extra values: for every distinct x (and y) the
    // largest extra value, drawn as lines along the bottom and left side.
    const int m = std::min(n, extraDataCount);
    // Requires a nonzero extraMax because the envelope lines divide by it.
    if (onExtra && extraDataFlag && extraMax != 0 && m > 0) DrawExtraEnvelopes(dc, X, Yv, m, curvePen, curveFill);
  }

  dc.SelectObject(oldPen);
  dc.SelectObject(oldBrush);
  DeleteObject(curvePen);
  DeleteObject(whitePen);
  DeleteObject(curveBrush);
  DeleteObject(greyPen);
}

// Numbered colour key.
void CWINPlot::DrawColourKey(DrawContext& dc) {
  // dcOption2 gives the number of entries, one 15-pixel row each, numbered from 1.
  for (int j = 0; j < dcOption2; ++j) {
    HPEN pen = CreatePen(PS_SOLID, 0, GetCurveColor(j));
    HBRUSH brush = CreateSolidBrush(GetCurveColor(j));
    HGDIOBJ oldPen = dc.SelectObject(pen);
    HGDIOBJ oldBrush = dc.SelectObject(brush);
    Segment(dc, plotLeft + 5, plotTop + 15 * j + 5, plotLeft + 25, plotTop + 15 * j + 5);
    dc.MoveTo(plotLeft + 30, plotTop + 15 * j - 3);
    dc.SetTextAlign(TA_UPDATECP);
    char text[16];
    std::snprintf(text, sizeof text, "%d", j + 1);
    dc.TextOut(plotLeft + 30, plotTop + 15 * j - 3, text);
    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
  }
}

// The symbol of one point in the style given.
void CWINPlot::DrawCurveSymbol(DrawContext& dc, int style, const CurvePoint& p) {
  const int i = p.i, k = p.k, n = p.n, px = p.px, py = p.py, qx = p.qx, qy = p.qy, y0 = p.y0;
  const bool firstOfRun = p.firstOfRun, grey = p.grey;
  const HPEN curvePen = p.curvePen, whitePen = p.whitePen, greyPen = p.greyPen, pointPen = p.pointPen;
  const int s = symbolSize;
  switch (style) {
    // Except for style 19, SymbolOrDot is passed whether the symbol size is nonzero.
    case 1: SymbolOrDot(dc, px, py, s != 0, [&] { Diagonals(dc, px, py, s, 0); }); break;
    case 2:
    case 6:
    case 15: SymbolOrDot(dc, px, py, s != 0, [&] { dc.Ellipse(px - s, py - s, px + s, py + s); }); break;
    case 3: SymbolOrDot(dc, px, py, s != 0, [&] { Triangle(dc, px, py, s); }); break;
    // Style 4 draws the point's scaled y value as text instead of a symbol.
    case 4: DrawValueLabel(*this, dc, px, py, i, k); break;
    case 5: SymbolOrDot(dc, px, py, s != 0, [&] { Box(dc, px, py, s); }); break;
    case 7: Dot(dc, px, py); break;
    case 8:
      if (s != 0) dc.Ellipse(px - s, py - s, px + s, py + s);
      // Style 8 is a stick from the zero line (y0) to the point, with an optional circle.
      Segment(dc, px, y0, px, py);
      break;
    case 9: SymbolOrDot(dc, px, py, s != 0, [&] { dc.Rectangle(px - s, py - s, px + s, py + s); }); break;
    case 10:
      SymbolOrDot(dc, px, py, s != 0, [&] {
        for (int shift : {0, -1, 1}) Diagonals(dc, px, py, s, shift);
      });
      break;
    case 11:
      SymbolOrDot(dc, px, py, s != 0, [&] { MapCell(dc, px, py, symbolHalfWidth, s, plotLeft, plotTop, plotRight, plotBottom); });
      break;
    case 12:
      if (qx != px || qy != py) {
        // The MoveTo after the broad line leaves the current position on the point for the next
        // LineTo in DrawCurve.
        BroadLine(dc, qx, qy, px, py);
        dc.MoveTo(px, py);
      }
      break;
    case 13:
      // Style 13 draws a broad line in white, then the thin segment over it in the point's own
      // pen.
      dc.SelectObject(whitePen);
      if (qx != px || qy != py) {
        BroadLine(dc, qx, qy, px, py);
        dc.MoveTo(px, py);
      }
      dc.SelectObject(grey ? greyPen : (pointPen ? pointPen : curvePen));
      Segment(dc, qx, qy, px, py);
      break;
    case 14:
      // Style 14 draws a dot at the start of a run and uses DrawDotIfPhase on the curve's last
      // point; segments between are dotted.
      if (firstOfRun)
        DrawDot(dc, px, py);
      else if (k == n - 1)
        DrawDotIfPhase(dc, px, py);
      else
        DrawDottedSegment(dc, qx, qy, px, py);
      break;
    case 16: Square(dc, px, py); break;
    case 17:
      if (qx != px || qy != py) BroadLine(dc, qx, qy, px, py);
      dc.MoveTo(px, py);
      SymbolOrDot(dc, px, py, s != 0, [&] { dc.Ellipse(px - s, py - s, px + s, py + s); });
      break;
    case 18:
      if (qx != px || qy != py) {
        // Segments offset by 1 and 2 pixels both ways thicken the line to about five pixels; the
        // circle then has twice the symbol radius.
        for (int d : {-2, -1, 1, 2}) {
          Segment(dc, qx, qy + d, px, py + d);
          Segment(dc, qx + d, qy, px + d, py);
        }
        dc.MoveTo(px, py);
      }
      SymbolOrDot(dc, px, py, s != 0, [&] { dc.Ellipse(px - 2 * s, py - 2 * s, px + 2 * s, py + 2 * s); });
      break;
    case 19:
      SymbolOrDot(dc, px, py, boxHalfHeight != 0, [&] {
        dc.Rectangle(px - boxHalfWidth, py - boxHalfHeight, px + boxHalfWidth, py + boxHalfHeight);
      });
      break;
    case 21:
      // Style 21 is a bar from the first attached x value to the second, between y0 and the
      // point's height.
      if (s != 0 && static_cast<size_t>(i) < attachedX.size() && attachedX[static_cast<size_t>(i)] &&
          attachedY[static_cast<size_t>(i)]) {
        const float a = attachedX[static_cast<size_t>(i)]->GetAt(k);
        const float b = attachedY[static_cast<size_t>(i)]->GetAt(k);
        dc.Rectangle(ToPixelX(a), y0, ToPixelX(b), py);
      }
      break;
    case 22: FourSquares(dc, px, py); break;
    case 23: NestedSquares(dc, px, py); break;
    default: break;
  }
}

// Envelopes of the extra values over the first m points: for every distinct
// x (and y) the largest extra value, drawn as lines along the bottom and
// left side.
void CWINPlot::DrawExtraEnvelopes(DrawContext& dc, const CVector& X, const CVector& Yv, int m, HPEN curvePen,
                                  HGDIOBJ curveFill) {
  // The arrays are 1-based, so point p of the curve goes to index p+1.
  float* xs = vector(1, m);
  float* ys = vector(1, m);
  envelopeX = vector(1, m);
  envelopeXMax = vector(1, m);
  envelopeYMax = vector(1, m);
  envelopeY = vector(1, m);
  for (int p = 0; p < m; ++p) {
    xs[p + 1] = X.data[p];
    ys[p + 1] = Yv.data[p];
  }
  // Passing extraData - 1 lets UpperEnvelope read the extra values 1-based, matching xs and ys.
  UpperEnvelope(m, xs, ys, extraData - 1, &envelopeXCount, envelopeX, envelopeXMax, &envelopeYCount,
                envelopeYMax, envelopeY);
  // Each polyline gets a temporary pen and brush. The curve's own pen and fill are selected back
  // before they are deleted.
  auto polyline = [&](COLORREF c, auto point, int count) {
    HPEN pen = CreatePen(PS_SOLID, 0, c);
    HBRUSH brush = CreateSolidBrush(c);
    dc.SelectObject(pen);
    dc.SelectObject(brush);
    for (int j = 1; j <= count; ++j) {
      const Point q = point(j);
      if (j == 1)
        dc.MoveTo(q.x, q.y);
      else
        dc.LineTo(q.x, q.y);
    }
    dc.SelectObject(curvePen);
    dc.SelectObject(curveFill);
    DeleteObject(pen);
    DeleteObject(brush);
  };
  polyline(
      0xff0000,
      [&](int j) {
        // An envelope value v is placed at yMin + (yMax - yMin)·v/extraMax, so v = extraMax/2 sits
        // halfway up the y range.
        return Point{ToPixelX(envelopeX[j]), ToPixelY(yMin + (yMax - yMin) * envelopeXMax[j] / extraMax)};
      },
      envelopeXCount);
  polyline(
      0x00ff00,
      [&](int j) {
        // Same scaling along x: the largest extra value for each distinct y is set off from xMin
        // in proportion to extraMax.
        return Point{ToPixelX(xMin + (xMax - xMin) * envelopeYMax[j] / extraMax), ToPixelY(envelopeY[j])};
      },
      envelopeYCount);
  free_vector(xs, 1, m);
  free_vector(ys, 1, m);
  free_vector(envelopeX, 1, m);
  free_vector(envelopeXMax, 1, m);
  free_vector(envelopeYMax, 1, m);
  free_vector(envelopeY, 1, m);
  // The envelope members are nulled after freeing so later code sees no arrays rather than freed
  // ones.
  envelopeX = envelopeXMax = envelopeYMax = envelopeY = nullptr;
}

// Draws the y value of point k, formatted with the plot's valueFactor into at most 19 characters,
// with its top-left corner at the given pixel; an unknown curve draws nothing.
void DrawValueLabel(const CWINPlot& plot, DrawContext& dc, int x, int y, int i, int k) {
  if (i < 0 || i >= plot.curveCount) return;
  const CCurve* c = plot.curves[static_cast<size_t>(i)];
  if (!c || !c->y) return;
  char text[20] = {0};
  c->y->FormatScaledElement(k, text, sizeof text, plot.valueFactor);
  dc.MoveTo(x, y);
  dc.SetTextAlign(TA_UPDATECP | TA_LEFT | TA_TOP);
  dc.TextOut(x, y, text);
}
