#include "ReferenceModel.h"

#include "FuzzReference.h"
#include "MouseReference.h"
#include "SynthReference.h"
#include "WoolyReference.h"

namespace qmref
{

std::unique_ptr<ReferenceModel> makeReferenceModel(int model)
{
    switch (model)
    {
        case 1:
            return std::make_unique<FuzzReference>();
        case 2:
            return std::make_unique<MouseReference>();
        case 3:
            return std::make_unique<WoolyReference>();
        case 4:
            return std::make_unique<SynthReference>(SynthVoices::saw);
        case 5:
            return std::make_unique<SynthReference>(SynthVoices::bassy);
        default:
            return nullptr;
    }
}

} // namespace qmref
