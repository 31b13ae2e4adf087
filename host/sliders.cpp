// PLACEHOLDER until the slider work lands: replace this whole file.
#include "host/machine_plugin.h"
namespace lumo {
void MachinePlugin::setParameter(vst::Int32, float) {}
float MachinePlugin::getParameter(vst::Int32) { return 0.0f; }
void MachinePlugin::getParameterLabel(vst::Int32, char* label) { label[0] = 0; }
void MachinePlugin::getParameterDisplay(vst::Int32, char* text) { text[0] = 0; }
void MachinePlugin::getParameterName(vst::Int32, char* text) { text[0] = 0; }
bool MachinePlugin::isSliderActive(std::int32_t) const { return false; }
float MachinePlugin::hostToSlider(std::int32_t, float x) const { return x; }
float MachinePlugin::sliderToHost(std::int32_t, float v) const { return v; }
void MachinePlugin::applyPendingSliders() {}
void MachinePlugin::applySliderTarget(std::int16_t, float) {}
bool MachinePlugin::setSliderMin(std::int32_t, float) { return false; }
bool MachinePlugin::setSliderMax(std::int32_t, float) { return false; }
void MachinePlugin::randomizeSliders() {}
void MachinePlugin::swapRandomSliders() {}
void MachinePlugin::updateSliderCurves() {}
std::int32_t MachinePlugin::curveType(std::int32_t) const { return 0; }
}  // namespace lumo
