# Factory presets are converted and copied into each bundle here.
