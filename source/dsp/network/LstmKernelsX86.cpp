// The LSTM step on 8-wide AVX2 with fused multiply-adds and on 16-wide AVX-512: one kernel source
// (WideLstmKernel.h) and one tanh (NetworkTanh.h) over the wide lane types (WideLanes.h), compiled
// once per instruction set.
//
// This file is compiled with the build's baseline flags; only the code inside the target regions
// below carries a wider instruction set, and all of it, like the wide lane types, lives in an
// anonymous namespace. The kernel source and the tanh include nothing: every library and standard
// header they use is included above the regions, so that no inline function or template is first
// compiled inside one, where it could become the copy the linker keeps for the SSE2 callers too. A
// test (tests/portability) checks the product library for AVX instructions outside these functions.
#include "dsp/network/LstmKernels.h"

#if QUILLMARK_WIDE_LSTM_KERNELS

#include <immintrin.h>
#include <type_traits>
#include <utility>

#include "dsp/common/WideLanes.h"

// GCC 12's AVX-512 headers start some intrinsics from a deliberately undefined vector, which its
// own -Wuninitialized then reports at every use.
#pragma GCC diagnostic ignored "-Wuninitialized"

namespace
{
QUILLMARK_BEGIN_TARGET("avx2,fma")
namespace avx2
{
#include "dsp/network/NetworkTanh.h"

#include "dsp/network/WideLstmKernel.h"
using Kernel = WideLstmKernel<Float8>;
} // namespace avx2
QUILLMARK_END_TARGET

QUILLMARK_BEGIN_TARGET("avx512f,avx2,fma")
namespace avx512
{
#include "dsp/network/NetworkTanh.h"

#include "dsp/network/WideLstmKernel.h"
using Kernel = WideLstmKernel<Float16>;
} // namespace avx512
QUILLMARK_END_TARGET
} // namespace

namespace LstmKernels
{
const KernelSet avx2 = {avx2::Kernel::step, avx2::Kernel::conditionedStep, avx2::Kernel::conditionedInput,
                        avx2::Kernel::shapedInput};
const KernelSet avx512 = {avx512::Kernel::step, avx512::Kernel::conditionedStep,
                          avx512::Kernel::conditionedInput, avx512::Kernel::shapedInput};
} // namespace LstmKernels

#endif
