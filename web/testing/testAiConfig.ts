// The AI overview as get_ai_config answers it, for the pages' tests: the
// given providers and default model, every other default empty.
import type { AiConfigOverview, ConfiguredProvider } from "../lib/types";

export function aiOverview(providers: ConfiguredProvider[], primary: string | null = null): AiConfigOverview {
  return {
    primary_model: primary,
    image_model: null,
    image_generation_model: null,
    video_generation_model: null,
    audio_model: null,
    tts_provider: null,
    tts_model: null,
    configured_providers: providers,
    available_models: [],
  };
}
