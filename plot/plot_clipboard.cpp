#include "plot/plot_clipboard.h"

#include <algorithm>
#include <memory>

using namespace platform;

ClipboardPicture PlotClipboardPicture(HMETAFILE metafile) {
  ClipboardPicture p;
  p.metafile = MetafileContents(metafile);
  p.mapMode = MM_ISOTROPIC;
  p.xExt = 13000;
  p.yExt = 9000;
  return p;
}

bool CopyMetafileToClipboard(const HMETAFILE* metafile) {
  if (!metafile) return false;
  ClipboardPicture p = PlotClipboardPicture(*metafile);
  if (!p.metafile) return false;
  return Clipboard().SetPicture(p);
}

ClipboardPicture PlotAsShownPicture(const CWINPlot& plot, HMETAFILE overlays) {
  ClipboardPicture p;
  const auto drawing = MetafileContents(plot.lastMetafile);
  if (!drawing) return p;
  // The window's logical space is 1400 x 1000; the layout leaves 50 rows
  // above the data plot (its top at 50) and 75 below it (475 to the
  // residuals at 550) for the ticks, labels and titles: the band taken.
  constexpr int kWidth = 1400, kHeight = 1000, kRoomAbove = 50, kRoomBelow = 75;
  const int top = std::max(0, plot.plotTop - kRoomAbove);
  const int bottom = std::min(kHeight, plot.plotBottom + kRoomBelow);
  if (bottom <= top) return p;
  auto data = std::make_shared<MetafileData>();
  data->AppendValues(DrawOp::Kind::SetWindowExt, kWidth, bottom - top, 0, 0);
  data->AppendValues(DrawOp::Kind::SetWindowOrg, 0, top, 0, 0);
  // The drawings' own mapping would undo the cut: the mapping is ours.
  const auto take = [&](const MetafileData& m) {
    m.ForEach([&](const DrawOp& op) {
      switch (op.kind) {
        case DrawOp::Kind::SetMapMode:
        case DrawOp::Kind::SetWindowExt:
        case DrawOp::Kind::SetViewportExt:
        case DrawOp::Kind::SetWindowOrg:
        case DrawOp::Kind::SetViewportOrg:
          return;
        default:
          data->Append(op);
      }
    });
  };
  take(*drawing);
  if (const auto over = MetafileContents(overlays)) take(*over);
  p.metafile = data;
  p.mapMode = MM_ISOTROPIC;
  p.xExt = 13000;
  p.yExt = 13000 * (bottom - top) / kWidth;
  return p;
}

CWINPlotFrames::~CWINPlotFrames() {
  DeleteFrames();
  frameCount = 0;
}

bool CWINPlotFrames::AllocFrames(int n) {
  DeleteFrames();
  frames.assign(static_cast<size_t>(std::max(n, 0)) + 1, 0);
  frameCount = std::max(n, 0);
  return true;
}

bool CWINPlotFrames::RecordFrame(int i) {
  if (i < 1 || i >= static_cast<int>(frames.size())) return false;
  if (!Plot()) return true;  // nothing new recorded: the frame stays as it was
  if (frames[static_cast<size_t>(i)]) DeleteMetaFile(frames[static_cast<size_t>(i)]);
  frames[static_cast<size_t>(i)] = lastMetafile;
  lastMetafile = 0;
  ownsMetafile = 0;
  return true;
}

HMETAFILE CWINPlotFrames::GetFrame(int i) const {
  if (frames.empty() || i < 1 || i > frameCount || i >= static_cast<int>(frames.size())) return 0;
  return frames[static_cast<size_t>(i)];
}

void CWINPlotFrames::DeleteFrames() {
  for (size_t i = 1; i < frames.size(); ++i)
    if (frames[i]) DeleteMetaFile(frames[i]);
  frames.clear();
}
