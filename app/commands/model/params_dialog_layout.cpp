// The controls of the parameter dialog, where each stands in its grid, and
// the model options a few templates show on the spare check boxes.
#include <vector>

#include "app/commands/model/params_dialog_parts.h"

namespace params_box {

// Controls builds its list once, on the first call, and later calls return the same vector. Each
// of the four components takes a block of seven ids starting at 401 + 7 * comp: offset 0 is the
// "included" box, offsets 1-3 are fit boxes and offsets 4-6 are edits.
const std::vector<ControlSpec>& Controls() {
  using K = FormControl::Kind;
  static const std::vector<ControlSpec> controls = [] {
    std::vector<ControlSpec> c;
    for (int comp = 0; comp < 4; ++comp) {
      // For example, comp 2 gives base 415. Its fit boxes are 416-418 and its edits are 419-421,
      // so every edit's fit box is three ids below it.
      const int base = 401 + 7 * comp;
      c.push_back({base, K::Check, "included"});
      for (int j = 1; j <= 3; ++j) c.push_back({base + j, K::Check, "fit"});
      for (int j = 4; j <= 6; ++j) c.push_back({base + j, K::Edit, ""});
    }
    // The common controls follow. Id 455 is pushed here, out of numeric order, so that the run of
    // plain check boxes from 444 stays unbroken.
    c.push_back({429, K::Radio, "Experimental Initial Distribution"});
    c.push_back({430, K::Radio, "Constant Initial Distribution"});
    c.push_back({431, K::Check, "Fit TI Noise"});
    c.push_back({455, K::Check, "Fit RI Noise"});
    c.push_back({432, K::Check, "fit"});
    c.push_back({433, K::Edit, "baseline"});
    c.push_back({434, K::Check, "fit"});
    c.push_back({435, K::Edit, "meniscus"});
    c.push_back({436, K::Check, "fit"});
    c.push_back({437, K::Edit, "bottom"});
    c.push_back({438, K::Edit, "Tolerance"});
    c.push_back({439, K::Edit, "Grid Size"});
    c.push_back({440, K::Edit, "max dc/c (or dt)"});
    c.push_back({441, K::Check, "Claverie Simulations"});
    c.push_back({442, K::Check, "auto method"});
    c.push_back({443, K::Edit, ""});
    // This array holds exactly 11 labels, one for each id from 444 to 454. The loop count below
    // must stay equal to its length.
    const char* rest[] = {"move hat",    "auto s hat", "fixed dt",    "conc local", "global", "conc local",
                          "global",      "conc local", "global",      "conc local", "global"};
    for (int i = 0; i < 11; ++i) c.push_back({444 + i, K::Check, rest[i]});
    return c;
  }();
  return controls;
}

// Row and column of a control in the dialog's grid: the four components
// side by side (label, edit, and the fit box right beside the value it
// fits), the common entries below them.
void Place(FormControl& c) {
  // A component's controls follow from their offset k. Take id 419 (comp 2, k 4, base 6): it lands
  // at row 2, column 6. Its fit box 416 (k 1) lands at row 2, column 8, two columns to the right
  // on the same row. The included box sits on row 1.
  if (c.id >= 401 && c.id <= 428) {
    const int comp = (c.id - 401) / 7, k = (c.id - 401) % 7;
    const int base = 3 * comp;
    if (k == 0) {
      c.row = 1;
      c.column = base;
    } else if (k <= 3) {
      c.row = 1 + k;
      c.column = base + 2;
    } else {
      c.row = k - 2;
      c.column = base;
    }
    return;
  }
  // Each common control that is not one of the plain check boxes gets a fixed cell. The table is
  // searched linearly.
  struct Cell {
    int id, row, column;
  };
  static const Cell cells[] = {{429, 6, 0},  {430, 6, 3},  {431, 7, 0},  {455, 7, 3},  {432, 8, 2},
                               {433, 8, 0},  {434, 8, 5},  {435, 8, 3},  {436, 8, 8},  {437, 8, 6},
                               {438, 9, 0},  {439, 9, 3},  {440, 9, 6},  {443, 9, 9},  {441, 10, 0},
                               {442, 10, 3}};
  for (const Cell& cell : cells)
    if (cell.id == c.id) {
      c.row = cell.row;
      c.column = cell.column;
      return;
    }
  // The remaining check boxes, 444-454, run four to a row from row 11. For example, 447 goes to
  // row 11, column 9, and 454 goes to row 13, column 6.
  c.row = 11 + (c.id - 444) / 4;
  c.column = 3 * ((c.id - 444) % 4);
}

// Each entry pairs a template id with a control id and gives the label that template shows on that
// control.
constexpr TemplateOption kOptions[] = {
    {400, 450, "c1 nonideal"},
    {1101, 441, "Wiener skew"},
    {892, 441, "Wiener skew"},
    {586, 441, "Wiener skew"},
    {1102, 441, "Wiener skew"},
    {596, 442, "plot s-M"},
    {596, 446, "plot s-R"},
    {596, 445, "plot s-ff0"},
    {599, 442, "plot s-M"},
    {599, 446, "plot s-R"},
    {599, 445, "plot s-ff0"},
    {586, 445, "log(kD/(mg/ml))"},
    {1102, 445, "Baxter T (set -1 for non-sticky spheres)"},
    {586, 448, "best fit"},
    {586, 449, "interpol. data"},
    {586, 451, "load external"},
    {586, 452, "freeze"},
    {1102, 448, "best fit"},
    {1102, 449, "interpol. data"},
    {1102, 451, "load external"},
    {1102, 452, "freeze"},
    {586, 446, "extra disc. species (excluded from ctot)"},
    {1102, 446, "extra disc. species (excluded from ctot)"},
    {586, 453, "create debug files"},
    {1102, 453, "create debug files"},
    {324, 442, "fit boundary fractions"},
    {333, 447, "integrate linear scale"},
    {333, 448, "or integrate log scale"},
    {333, 450, "equidistant 1/tau grid"},
    {333, 451, "equidistant log(1/tau) grid"},
    {334, 447, "integrate linear scale"},
    {334, 448, "or integrate log scale"},
    {334, 450, "equidistant 1/tau grid"},
    {334, 451, "equidistant log(1/tau) grid"},
    {335, 447, "integrate linear scale"},
    {335, 448, "or integrate log scale"},
    {335, 450, "equidistant 1/tau grid"},
    {335, 451, "equidistant log(1/tau) grid"},
    {318, 441, "Claverie Simulations"},
    {318, 444, "move hat"},
    {318, 445, "auto s hat"},
    {318, 446, "fixed dt"},
    {888, 409, "no diffusional deconvolution (i.e., ls-g*(s))"},
    {888, 425, "calibrate"},
};

// The search is linear and the first matching pair wins. It returns a pointer into the static
// table, or nullptr when the template gives that control no label of its own.
const TemplateOption* OptionOf(int templateId, int id) {
  for (const TemplateOption& o : kOptions)
    if (o.templateId == templateId && o.id == id) return &o;
  return nullptr;
}

}  // namespace params_box
