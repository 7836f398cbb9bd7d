// Keys over the plots of the main window: the arrows nudge the radial
// cursor, Escape drops what is being edited on the plots, Enter and Tab
// apply it.
#include <cmath>
#include <cstring>
#include <utility>

#include "app/commands/equilibrium/eqtools_commands.h"
#include "app/screens/eq_test_screen.h"
#include "app/commands/distribution/distribution_commands.h"
#include "app/commands/run_fit/fit_limits.h"
#include "app/plot_input/marker_moves.h"
#include "app/plot_input/markers.h"
#include "app/commands/equilibrium/mstar_commands.h"
#include "app/commands/model/nonideal_cs_commands.h"
#include "app/commands/distribution/peak_labels.h"
#include "app/plot_events/plot_mouse.h"
#include "app/window/road_services.h"
#include "app/window/txla_window.h"
#include "data/data_messages.h"
#include "data/realtime_update.h"
#include "data/scan_grid.h"
#include "data/scan_set.h"
#include "distributions/analysis/extrapolation_plot.h"
#include "fit/fit_engine_state.h"
#include "fit/model_params.h"
#include "models/buffer/buffer_sed_settings.h"
#include "platform/draw_surface.h"
#include "platform/frame_window.h"
#include "platform/input_events.h"

namespace {

// Arrow keys reach EvKeyDown and characters reach EvChar; while a Run or Fit is busy, both turn
// any press into a stop request and do nothing else. On Enter or Tab, EvChar first takes a
// MarkerValues snapshot. It then applies the cursor radius according to the edit mode: meniscus or
// bottom, fit limits, or the reference meniscus difference. RedrawAfterEnter compares the new
// values with the snapshot to move only the markers that changed. The code shares gModelParams,
// gFitEngineState, the current scan set, and the marker display and drag state with the mouse code
// through MouseHooks.
constexpr int kEscape = 0x1B, kEnter = 0x0D, kTab = 0x09;
constexpr int kLeftArrow = 0x25, kRightArrow = 0x27;

// True tells the caller to drop the key, which has already been turned into a stop request.
bool Busy(const TXLAWindow& w) {
  if (!w.RunBusy && !w.FitBusy) return false;
  platform::RequestStopByUser();
  return true;
}

// What an Enter may change, held before the key so the redraw compares with it.
struct MarkerValues {
  // All eight members are floats, and EvChar compares two snapshots of them byte for byte to
  // decide whether anything changed.
  float meniscus, bottom, meniscusMin, meniscusMax, bottomMin, bottomMax, left, right;
  static MarkerValues Now() {
    const FitEngineState& f = gFitEngineState;
    const ScanSet& s = CurrentScanSet();
    return {gModelParams.meniscus, gModelParams.bottom, f.meniscusMin, f.meniscusMax, f.bottomMin,
            f.bottomMax, s.leftFitLimit, s.rightFitLimit};
  }
};

bool Ask(TXLAWindow& w, const char* text) {
  // DialogOpen is set only while the question is on screen.
  w.DialogOpen = true;
  const bool yes = data_messages::AskYesNo("", text);
  w.DialogOpen = false;
  return yes;
}

void DropCursor() {
  MarkerDisplaySettings& m = MarkerSettings();
  m.cursorLineShown = false;
  m.cursorRadius = 0;
}

// Smallest first and largest last radius over the scans.
void DataSpan(float& rmin, float& rmax) {
  const ScanSet& s = CurrentScanSet();
  // The start values let any usable scan narrow the span; with no usable scan, rmin stays 1000 and
  // rmax stays 0.
  rmin = 1000.0f;
  rmax = 0;
  for (int i = 1; i <= s.count; ++i) {
    // Scans are indexed from 1 and their points run from 1 to points[i]; scans without radii or
    // points are skipped.
    if (i >= static_cast<int>(s.radii.size()) || !s.radii[i] || s.points[i] < 1) continue;
    rmin = std::fmin(rmin, s.radii[i][1]);
    rmax = std::fmax(rmax, s.radii[i][s.points[i]]);
  }
}

void KeepLimitLeftOf(TXLAWindow& w, float& limit, float to) {
  // The marker is painted over in white at its old column before it is drawn in the fit-range
  // colour at the new one.
  DrawLimitMarkersXor(w, MarkerColumn(w, limit), kMarkerWhite, 30);
  limit = to;
  DrawLimitMarkersXor(w, MarkerColumn(w, limit), kFitRangeColor, 30);
}

// False when both questions were answered No: nothing is to change.
bool ApplyMeniscusOrBottom(TXLAWindow& w, float r) {
  ModelParams& mp = gModelParams;
  FitEngineState& f = gFitEngineState;
  ScanSet& s = CurrentScanSet();
  s.meniscusOrBottomChanged = 1;
  float rmin = 0, rmax = 0;
  DataSpan(rmin, rmax);
  bool done = true;
  // An unset meniscus is filled first, then an unset bottom; only when both are set does the code
  // below choose which one r replaces.
  if (mp.meniscus == 0) {
    mp.meniscus = r;
  } else if (mp.bottom == 0) {
    mp.bottom = r;
  } else {
    done = false;
  }
  auto askBoth = [&](bool bottomFirst) {
    const char* first = bottomFirst ? "set bottom?" : "set meniscus?";
    const char* second = bottomFirst ? "set meniscus?" : "set bottom?";
    float& firstValue = bottomFirst ? mp.bottom : mp.meniscus;
    float& secondValue = bottomFirst ? mp.meniscus : mp.bottom;
    if (Ask(w, first)) {
      firstValue = r;
    } else if (Ask(w, second)) {
      secondValue = r;
    } else {
      return false;
    }
    done = true;
    return true;
  };
  // If the data end before the bottom and r is nearer the data end, the bottom question comes
  // first, then the meniscus one; No to both leaves everything unchanged. The next line is the
  // mirror case for a meniscus below the data start.
  if (!done && rmax < mp.bottom && rmax - r < r - rmin && !askBoth(true)) return false;
  if (!done && mp.meniscus < rmin && r - rmin < rmax - r && !askBoth(false)) return false;
  // Otherwise the nearer one moves, and a tie goes to the meniscus: meniscus 5.9, bottom 7.2 and r
  // 6.2 give 0.3 <= 1.0, so the meniscus becomes 6.2.
  if (!done) (r - mp.meniscus <= mp.bottom - r ? mp.meniscus : mp.bottom) = r;
  // A value that crossed the other is swapped so the meniscus stays below the bottom.
  if (mp.meniscus > mp.bottom) std::swap(mp.meniscus, mp.bottom);
  PackModelParameters();
  // The meniscus range may not reach past the left fit limit, and the bottom range may not reach
  // inside the right fit limit; each is set 0.001 beyond that limit.
  if (s.leftFitLimit > 0 && f.meniscusMax > 0 && s.leftFitLimit < f.meniscusMax)
    KeepLimitLeftOf(w, f.meniscusMax, s.leftFitLimit - 0.001f);
  if (s.rightFitLimit > 0 && f.bottomMin > 0 && f.bottomMin < s.rightFitLimit)
    KeepLimitLeftOf(w, f.bottomMin, s.rightFitLimit + 0.001f);
  SetDefaultMeniscusBottomLimits();
  return true;
}

void ApplyFitLimit(TXLAWindow& w, float r) {
  const ModelParams& mp = gModelParams;
  FitEngineState& f = gFitEngineState;
  ScanSet& s = CurrentScanSet();
  float& left = s.leftFitLimit;
  float& right = s.rightFitLimit;
  const float leftBefore = left, rightBefore = right;
  // Each empty limit is filled first, left before right.
  if (left == 0) {
    left = r;
  } else if (right == 0) {
    right = r;
  } else if ((mp.meniscus != 0 && mp.bottom != 0) || CurrentDataTypeFlags().dls) {
    (std::fabs(right - r) < std::fabs(r - left) ? right : left) = r;
  } else {
    left = r;
  }
  // With scans loaded and the right limit still empty, it is set to the data end when r is nearer
  // the meniscus, or else to the first radius of scan 1; the swap after this line then puts the
  // two limits in order.
  if (s.count > 0 && right == 0) {
    float rmin = 0, rmax = 0;
    DataSpan(rmin, rmax);
    right = r - mp.meniscus <= mp.bottom - r ? rmax : s.radii[1][1];
  }
  if (right < left) std::swap(left, right);
  // A limit at or beyond a set meniscus or bottom is pulled back into the gap between them.
  if (left <= mp.meniscus && mp.meniscus > 0) left = LeftLimitInsideTheGap(mp.meniscus);
  if (mp.bottom <= right && mp.bottom > 0) right = RightLimitInsideTheGap(mp.bottom);
  // The limits the key moved are the user's own from now on.
  if (left != leftBefore) EnterLeftFitLimit(left);
  if (right != rightBefore) EnterRightFitLimit(right);
  const bool mStar = MStarScreenShown();
  if (!mStar) {
    if (left > 0 && f.meniscusMax > 0 && left < f.meniscusMax)
      KeepLimitLeftOf(w, f.meniscusMax, std::fmax(left - 0.001f, mp.meniscus + 0.0001f));
    if (right > 0 && f.bottomMin > 0 && f.bottomMin < right)
      KeepLimitLeftOf(w, f.bottomMin, std::fmin(right + 0.001f, mp.bottom - 0.0001f));
  }
  CheckLeftFitLimit();
  CheckRightFitLimit();
  // On the M* screen the range markers are left alone, and the screen is refreshed after the limit
  // checks have run.
  if (mStar && MouseHooks().refreshMStar) MouseHooks().refreshMStar();
}

// The markers after an Enter; a value this key changed is erased where it was.
void RedrawAfterEnter(TXLAWindow& w, const MarkerValues& old) {
  const MarkerValues now = MarkerValues::Now();
  auto solid = [&](float was, float is, platform::COLORREF colour) {
    // A value of 0 is unset and gets no marker; a changed value is painted over in white where it
    // was.
    if (is == 0) return;
    if (was != is) DrawVerticalMarkerXor(w, MarkerColumn(w, was), kMarkerWhite);
    DrawVerticalMarkerXor(w, MarkerColumn(w, is), colour);
  };
  solid(old.meniscus, now.meniscus, kMeniscusColor);
  if (now.meniscus != 0 && gBufferSedSettings.BufferSedOn && gBufferSedSettings.MeniscusMismatch)
    DrawVerticalMarkerXor(w, MarkerColumn(w, MarkerValue(MarkerKind::ReferenceMeniscus)), kReferenceMeniscusColor);
  solid(old.bottom, now.bottom, kBottomColor);
  // Comparing with the values held before the key: a fit-limit edit keeps
  // the user's meniscus and bottom ranges.
  if (old.meniscus != now.meniscus || old.bottom != now.bottom) SetDefaultMeniscusBottomLimits();
  solid(old.left, now.left, kFitLimitColor);
  solid(old.right, now.right, kFitLimitColor);
  if (MStarScreenShown()) return;
  // A second snapshot is taken because SetDefaultMeniscusBottomLimits may have changed the ranges
  // after the first.
  const MarkerValues limits = MarkerValues::Now();
  const std::pair<float, float> ranges[] = {{old.meniscusMin, limits.meniscusMin},
                                            {old.meniscusMax, limits.meniscusMax},
                                            {old.bottomMin, limits.bottomMin},
                                            {old.bottomMax, limits.bottomMax}};
  for (const auto& [was, is] : ranges) {
    if (was == is) continue;
    DrawLimitMarkersXor(w, MarkerColumn(w, was), kMarkerWhite, 30);
    DrawLimitMarkersXor(w, MarkerColumn(w, is), kFitRangeColor, 30);
  }
}

void ClearMarkerSelections() {
  MarkerDragState& d = MarkerDrag();
  d.awaitingConfirmation = 0;
  if (MouseHooks().deleteMarkerConfirmButtons) MouseHooks().deleteMarkerConfirmButtons();
  // Only these three selections are cleared; the others are left as they are.
  for (MarkerKind k : {MarkerKind::Meniscus, MarkerKind::ReferenceMeniscus, MarkerKind::LeftFitLimit})
    d.selected[static_cast<int>(k)] = 0;
}

}  // namespace

void TXLAWindow::EvKeyDown(int key, int repeatCount, unsigned flags) {
  if (Busy(*this)) return;
  const PlotMouseHooks& hooks = MouseHooks();
  // A press consumed by the pointer mode hook sets no interrupt request and does not move the
  // cursor.
  if (hooks.pointerModeKeyDown && hooks.pointerModeKeyDown(key, repeatCount, flags)) return;
  platform::InterruptRequest() = true;
  // A key also asks the real-time update to look into the data folder now.
  const RealtimeState& rt = CurrentRealtimeState();
  if (rt.running) EvTimer(static_cast<int>(rt.timerId));
  MarkerDisplaySettings& m = MarkerSettings();
  if (!MarkerPlot() || !m.cursorLineShown || (key != kLeftArrow && key != kRightArrow)) return;
  // Each press moves the cursor by a fixed 0.0003, whatever the repeat count.
  m.cursorRadius += key == kLeftArrow ? -0.0003f : 0.0003f;
  DrawCursorMarkerXor(*this, MarkerColumn(*this, m.cursorRadius), true);
  ShowCursorRadiusReadout(*this, m.cursorRadius);
}

void TXLAWindow::EvChar(int key, int, unsigned) {
  if (Busy(*this)) return;
  // Ending the ctot display uses up the key.
  if (EndCtotDisplay(*this)) return;
  if (Road().otherScreenShown && Road().otherScreenShown()) platform::RequestRepaint();
  if (!MarkerPlot()) return;
  MarkerDisplaySettings& m = MarkerSettings();
  MarkerDragState& d = MarkerDrag();
  const PlotMouseHooks& hooks = MouseHooks();
  // Any character withdraws the point-edit offer of a point readout.
  if (hooks.pressPointEditCancel) hooks.pressPointEditCancel();
  // Escape unwinds in order: the pointer mode ends it outright, a pending marker move is cancelled
  // and stops it when no cursor edit is open, and every other state found is dropped in turn.
  if (key == kEscape) {
    if (hooks.pointerModeEnd && hooks.pointerModeEnd()) return;
    if (MStarScreenShown()) {
      ResetMStarAnalysis(*this);
      // An open limits question of the M* screen must not move fit ranges
      // at a later, unrelated apply.
      d.meniscusLimitsFollow = d.bottomLimitsFollow = 0;
    }
    if (PeakLabels().count > 0) DeletePeakLabels(*this);
    if (d.awaitingConfirmation && m.editMode == CursorEditMode::None) {
      MoveMarkers(false);
      return;
    }
    if (EqTestModeOn()) {
      ExitEqTestMode(*this);
      platform::RequestRepaint();
    }
    if (m.cursorLineShown) {
      ClearMarkerSelections();
      DropCursor();
      m.editMode = CursorEditMode::None;
      CursorColumn() = 0;
      RangeSelection().forIntegration = RangeSelection().forRescaling = false;
      platform::RequestRepaint();
    }
    RangeSelectionState& selection = RangeSelection();
    if (selection.active) {
      selection.active = selection.forIntegration = selection.forRescaling = false;
      ReleaseIntegrateButton(*this);
    }
    if (ExtrapolationPlot().shown) {
      FreeLsgsArrays();
      platform::RequestRepaint();
    }
    frame_->SetCursor(platform::CursorKind::Arrow);
    return;
  }
  // Tab acts exactly as Enter.
  if (key != kEnter && key != kTab) return;
  // A marker move waiting for confirmation is accepted here, before any cursor edit is applied.
  if (d.awaitingConfirmation && m.editMode == CursorEditMode::None) {
    MoveMarkers(true);
    return;
  }
  ClearMarkerSelections();
  if (hooks.pointerModeFinish && hooks.pointerModeFinish()) return;
  const MarkerValues old = MarkerValues::Now();
  if (m.cursorLineShown) {
    const float r = m.cursorRadius;
    // std::exchange reads the mode and resets it to None in one step, so no return path below
    // leaves an edit mode open.
    const CursorEditMode mode = std::exchange(m.editMode, CursorEditMode::None);
    // No to both questions drops the cursor without any redraw and without marking the data as
    // changed.
    if (mode == CursorEditMode::MeniscusOrBottom && !ApplyMeniscusOrBottom(*this, r)) {
      DropCursor();
      platform::RequestRepaint();
      return;
    }
    if (mode == CursorEditMode::ReferenceMeniscus)
      gBufferSedSettings.MeniscusDifference = static_cast<double>(gModelParams.meniscus) - r;
    if (mode == CursorEditMode::FitLimits) ApplyFitLimit(*this, r);
    DropCursor();
    // The inverted cursor line goes with the next paint.
    CursorColumn() = 0;
    platform::RequestRepaint();
  }
  RedrawAfterEnter(*this, old);
  const MarkerValues now = MarkerValues::Now();
  // Any value that differs from the snapshot taken before the key marks the data as changed.
  if (std::memcmp(&old, &now, sizeof old) != 0) CurrentScanSet().dataChanged = 1;
}
