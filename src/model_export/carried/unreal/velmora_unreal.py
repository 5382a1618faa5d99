raise RuntimeError("This command is not available yet.")
