// Reserved for the operations views; intentionally empty for now.
