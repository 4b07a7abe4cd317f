// The roof kernel's fixed-peak roof as the fixed ridge-height mode builds it. Apart from the
// mode's stages because the kernel's header and the selection's both name an `Envelope`.
#include "conversion/conversion_driver.hpp"
#include "conversion/roof_variants.hpp"
#include "fixed_height/constrained_dual_roof.hpp"
#include "roofs/brilled_kernel.hpp"

namespace brilled {

BuiltRoof fixed_kernel_roof(const RoofRequest& request) {
  if (!request.fixed_peak_height) {
    throw ValueError("A fixed-peak roof needs its peak height.", origin::BUILD_GENERAL);
  }
  RoofOptions o;
  o.base_z = request.base_z;
  for (const HeightRegion& h : request.source_height_regions)
    o.source_height_regions.push_back({h.region, h.height});
  o.fixed_peak_height = request.fixed_peak_height;
  o.preserve_source_boundary = true;
  o.solve_junctions = use_fast_junctions(request.fast_junctions);
  o.solvers = continuity_solvers(default_boundary_solvers());
  RoofResult built = build_roof(request.poly, o);
  return {built.roof, built.stats};
}

}  // namespace brilled
