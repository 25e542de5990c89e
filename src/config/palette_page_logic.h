// The rules of the Palette page without widgets: the channel shown, the
// colour effect of each channel, and the ten palette controls with their
// source, value or range and sense. Every edit goes straight into the
// display's palette record; "all" (the Ctrl key held) applies it to the
// three channels alike.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "config/module_page_logic.h"
#include "config/page_host.h"
#include "palette/palette.h"

namespace morva::config {

// The channel the page shows, kept for the whole process (red at start).
int& ShownPaletteChannel();

// The colour of the page's numbers for a channel: dark red, green or blue.
std::array<int, 3> ChannelTextColour(int channel);

class PalettePageLogic {
 public:
  explicit PalettePageLogic(PageHost& host);

  // The display's palette; null when there is none (the page then shows the
  // defaults and changes nothing).
  palette::PaletteRecord* Record() const;

  int Channel() const { return ShownPaletteChannel(); }
  void SetChannel(int channel);

  int32_t Effect() const;
  // Clicking effect e: the shown channel's, or with all every channel's.
  bool SetEffect(int effect, bool all);

  int32_t Min(int control) const;
  int32_t Max(int control) const;  // never below Min
  bool DynamicAllowed(int control) const;
  int32_t Source(int control) const;
  // Source Set shows one value; any other source a range and a sense.
  bool Ranged(int control) const;
  // The stored field of the shown channel.
  int32_t FieldValue(int control, Field field) const;
  // The same kept to Min..Max, as the sliders and boxes show it.
  int32_t ShownValue(int control, Field field) const;
  int32_t Sense(int control) const;

  bool SetSource(int control, int source, bool all);
  // A slider of the row moved: the field of the shown channel takes the
  // position; with all the three channels take the row's value, low and high.
  bool MoveSlider(int control, Field field, int32_t position, bool all);
  // A number box (all does not apply to typed numbers).
  NumberRead EnterNumber(int control, Field field, std::string_view text, bool finished);
  // The sense box's arrows: kept to 1..10.
  bool SetSense(int control, int32_t sense, bool all);

  // Every control of every channel back to its defaults; effects and the
  // custom colours stay.
  void Reset();
  void Test();
  void Help();

 private:
  bool Valid(int control) const;
  int32_t& FieldOf(int control, int channel, Field field) const;
  void Changed();

  PageHost& host_;
};

}  // namespace morva::config
